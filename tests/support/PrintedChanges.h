#pragma once

// What `quillora play` printed: the changes its plug-in reported, and where its window opened.
#include <juce_graphics/juce_graphics.h>

#include <optional>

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

// The screen area of the plug-in window, as play --editor reports it: "window at X Y size W H". Only a
// whole line counts: the line reaches the log in pieces, and "size 980 5" may be read before "03".
inline std::optional<juce::Rectangle<int>> windowArea(const juce::String& log)
{
    const auto rest = log.fromFirstOccurrenceOf("window at ", false, false);
    if (! rest.containsChar('\n'))
        return std::nullopt;
    const auto line = rest.upToFirstOccurrenceOf("\n", false, false);
    juce::StringArray fields;
    fields.addTokens(line, " ", "");
    if (fields.size() < 5 || fields[2] != "size")
        return std::nullopt;
    return juce::Rectangle<int>(fields[0].getIntValue(), fields[1].getIntValue(), fields[3].getIntValue(),
                                fields[4].getIntValue());
}
