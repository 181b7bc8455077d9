// Arbitrary bytes as the VST3 state chunk a DAW hands back from a project:
// IComponent::setState of the built bundle, hosted in process through JUCE's
// VST3 hosting as a DAW hosts it; then the state is read back and a block of
// audio processed. Each input starts from the plug-in's own saved state.
#include "tests/support/Vst3State.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 256;
// JUCE's coalesced notifications are delivered now and then, not per input.
constexpr int inputsPerMessageDispatch = 64;

struct Host
{
    juce::ScopedJuceInitialiser_GUI runtime;
    std::unique_ptr<juce::AudioPluginInstance> plugin;
    juce::MemoryBlock initialState;
    juce::AudioBuffer<float> buffer { 2, blockSize };
    juce::MidiBuffer midi;
    int inputs = 0;
};

Host* host = nullptr;

void fillWithSignal(juce::AudioBuffer<float>& buffer)
{
    constexpr float amplitude = 0.9f;
    constexpr double cyclesPerSample = 441.0 / rate;
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            buffer.setSample(c, i, amplitude * static_cast<float>(std::sin(juce::MathConstants<double>::twoPi * cyclesPerSample * i)));
}

bool allFinite(const juce::AudioBuffer<float>& buffer)
{
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            if (! std::isfinite(buffer.getSample(c, i)))
                return false;
    return true;
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    host = new Host();
    // VST3 hosting alone: the CLI's loader would also scan LV2 plug-ins.
    juce::VST3PluginFormat vst3;
    juce::OwnedArray<juce::PluginDescription> found;
    vst3.findAllTypesForFile(found, QUILLORA_FUZZ_BUNDLE);
    juce::String error = "no VST3 plug-in in " QUILLORA_FUZZ_BUNDLE;
    if (! found.isEmpty())
        host->plugin = vst3.createInstanceFromDescription(*found.getFirst(), rate, blockSize, error);
    if (host->plugin == nullptr)
    {
        std::fprintf(stderr, "fuzz_etat: %s\n", error.toRawUTF8());
        std::abort();
    }
    host->plugin->prepareToPlay(rate, blockSize);
    host->plugin->getStateInformation(host->initialState);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    auto& plugin = *host->plugin;
    plugin.setStateInformation(host->initialState.getData(), static_cast<int>(host->initialState.getSize()));

    const auto state = vst3state::hostStateFor(data, size);
    plugin.setStateInformation(state.getData(), static_cast<int>(state.getSize()));

    juce::MemoryBlock readBack;
    plugin.getStateInformation(readBack);
    if (vst3state::chunkIn(readBack).isEmpty())
        __builtin_trap(); // whatever was loaded, the state can be saved again

    fillWithSignal(host->buffer);
    plugin.processBlock(host->buffer, host->midi);
    if (! allFinite(host->buffer))
        __builtin_trap();

    if (++host->inputs % inputsPerMessageDispatch == 0)
        juce::MessageManager::getInstance()->runDispatchLoopUntil(0);
    return 0;
}
