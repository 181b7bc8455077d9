#pragma once

#include "autoreglage/Resultat.h"
#include "tools/audio/WavFiles.h"

#include <juce_audio_processors/juce_audio_processors.h>

// The Auto analysis of a file as the plug-in would make it of what it heard:
// host blocks of 512 samples through the plug-in's own capture (silent blocks
// skipped, at most six seconds), then the analysis at the file's rate.
orvelle::autoreglage::Resultat analyseLikeThePlugin(const AudioFile& audio, const juce::String& trackName);

// Sets the hosted plug-in's parameters to a result's plain values.
bool applyResult(juce::AudioProcessor& plugin, const orvelle::autoreglage::Resultat& result, juce::String& error);
