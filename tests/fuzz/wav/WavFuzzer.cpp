// Arbitrary bytes as a WAV file given to the CLI: read as audio or refused
// with a message, within memory proportional to the file.
#include "tools/audio/WavFiles.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    juce::String error;
    const auto audio = readWav(std::make_unique<juce::MemoryInputStream>(data, size, false), "fuzz.wav", error);
    if (audio.has_value() == error.isNotEmpty())
        __builtin_trap(); // exactly one of a result and a message
    return 0;
}
