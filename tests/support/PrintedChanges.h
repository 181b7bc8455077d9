#pragma once

// What `quillora play` printed of the changes its plug-in reported.
#include <juce_core/juce_core.h>

// The texts printed as "param ID = TEXT" for one parameter, from a position in the output on.
inline juce::StringArray printedValues(const juce::String& log, const juce::String& id, int from = 0)
{
    const auto prefix = "param " + id + " = ";
    juce::StringArray lines, texts;
    lines.addLines(log.substring(from));
    for (const auto& line : lines)
        if (line.startsWith(prefix))
            texts.add(line.fromFirstOccurrenceOf(" = ", false, false));
    return texts;
}

// The last text printed for one parameter, empty when none was.
inline juce::String lastPrintedValue(const juce::String& log, const juce::String& id, int from = 0)
{
    const auto texts = printedValues(log, id, from);
    return texts.isEmpty() ? juce::String() : texts[texts.size() - 1];
}
