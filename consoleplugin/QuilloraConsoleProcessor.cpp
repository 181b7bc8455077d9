#include "consoleplugin/QuilloraConsoleProcessor.h"

#include "reseau/Membre.h"
#include "theme/Bureau.h"

QuilloraConsoleProcessor::QuilloraConsoleProcessor()
    : AudioProcessor(BusesProperties()
                         .withInput("Entree", juce::AudioChannelSet::stereo(), true)
                         .withOutput("Sortie", juce::AudioChannelSet::stereo(), true)),
      pupitre(orvelle::reseau::portReseau())
{
    pupitre.ecouterSansCesse();
}

bool QuilloraConsoleProcessor::isBusesLayoutSupported(const BusesLayout& layouts) const
{
    const auto entree = layouts.getMainInputChannelSet();
    return entree == layouts.getMainOutputChannelSet()
           && (entree == juce::AudioChannelSet::mono() || entree == juce::AudioChannelSet::stereo());
}

void QuilloraConsoleProcessor::prepareToPlay(double, int) { setLatencySamples(0); }

// The input is already in the buffer, and every layout has as many outputs as inputs: nothing to do.
void QuilloraConsoleProcessor::processBlock(juce::AudioBuffer<float>&, juce::MidiBuffer&) {}

juce::AudioProcessorEditor* QuilloraConsoleProcessor::createEditor() { return new QuilloraConsoleEditor(*this); }

QuilloraConsoleEditor::QuilloraConsoleEditor(QuilloraConsoleProcessor& p) : AudioProcessorEditor(p), vue(&p.pupitre)
{
    // A fixed size, as the compressor's window: JUCE's LV2 hosting opens a resizable one at its smallest.
    addAndMakeVisible(vue);
    setSize(vue.getWidth(), vue.getHeight());
    setScaleFactor(1.0f); // no host scale yet: the desktop's
}

void QuilloraConsoleEditor::resized() { vue.setBounds(getLocalBounds()); }

void QuilloraConsoleEditor::setScaleFactor(float echelleHote)
{
    AudioProcessorEditor::setScaleFactor(orvelle::theme::echelleFenetre(echelleHote, *this));
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter() { return new QuilloraConsoleProcessor(); }
