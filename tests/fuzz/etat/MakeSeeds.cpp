// Writes the seeds too large to commit: the committed saved state with its
// plug-in block nested 100 000 elements deep, and at a few smaller depths.
#include "tests/support/Vst3State.h"

#include <cstdio>

int main(int argc, char* argv[])
{
    if (argc != 3)
    {
        std::fprintf(stderr, "usage: %s OUTPUT_FOLDER CORPUS_FOLDER\n", argv[0]);
        return 2;
    }
    const juce::File output(argv[1]);
    juce::MemoryBlock saved;
    if (! juce::File(argv[2]).getChildFile("saved-state").loadFileAsData(saved))
    {
        std::fprintf(stderr, "no saved-state in %s\n", argv[2]);
        return 1;
    }
    output.createDirectory();
    for (int levels : { 17, 1000, 100000 })
    {
        const auto seed = vst3state::withNesting(saved, levels);
        if (! output.getChildFile("nested-" + juce::String(levels)).replaceWithData(seed.getData(), seed.getSize()))
            return 1;
    }
    return 0;
}
