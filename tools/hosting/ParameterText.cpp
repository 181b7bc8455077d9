/*
 * Turns an "ID=VALUE" text into a parameter and a normalised value. The text is split at its first
 * equals sign; the left part is matched against the plug-in's parameters, and the right part is
 * read either as one of a discrete parameter's choices or as a number with an optional unit. Both
 * readings rely on the texts the parameter itself shows. A failure comes back as an empty result
 * with a message in error, and no parameter is changed here.
 */
#include "tools/hosting/ParameterText.h"

#include <cmath>
#include <cstdlib>

namespace
{
// Spreads the choices evenly over 0 to 1: index 2 of 5 steps gives 2 / 4 = 0.5. It needs at least
// two steps, which parseParameterValue checks before choosing parseChoice.
float choiceValue(int index, int steps) { return static_cast<float>(index) / static_cast<float>(steps - 1); }

juce::String lettersAndDigits(const juce::String& text)
{
    return text.toLowerCase().retainCharacters("abcdefghijklmnopqrstuvwxyz0123456789");
}

// Splits "90 Hz" into 90 and the rest "Hz". On failure rest is left as it was; strtod also accepts
// "inf" and "nan", hence the finite check.
std::optional<double> leadingNumber(const juce::String& text, juce::String& rest)
{
    const auto utf8 = text.trim().toStdString();
    char* end = nullptr;
    const double value = std::strtod(utf8.c_str(), &end);
    if (end == utf8.c_str() || ! std::isfinite(value))
        return std::nullopt;
    rest = juce::String(end).trim();
    return value;
}

juce::StringArray choiceTexts(const juce::AudioProcessorParameter& parameter)
{
    juce::StringArray texts;
    const int steps = parameter.getNumSteps();
    for (int i = 0; i < steps; ++i)
        texts.add(parameter.getText(choiceValue(i, steps), 1024));
    return texts;
}

std::optional<float> parseChoice(const juce::AudioProcessorParameter& parameter, const juce::String& text,
                                 juce::String& error)
{
    const float value = parameter.getValueForText(text);
    // getValueForText returns a float whatever the text, so only turning that value back into the
    // same text shows that it was understood.
    if (parameter.getText(value, 1024) == text)
        return value;
    // The parameter's own parsing is case-sensitive; "auto" still means "Auto".
    const auto texts = choiceTexts(parameter);
    const int index = texts.indexOf(text, true);
    if (index >= 0)
        return choiceValue(index, texts.size());
    error = "\"" + text + "\" is not a value of " + parameter.getName(1024) + " (one of: " + texts.joinIntoString(", ") + ")";
    return std::nullopt;
}

std::optional<float> parseNumber(const juce::AudioProcessorParameter& parameter, const juce::String& text,
                                 juce::String& error)
{
    juce::String rest, ignored;
    const auto number = leadingNumber(text, rest);
    // The only unit accepted is the parameter's own label, in any case: with the label "Hz", "90
    // hz" passes and "90 dB" does not.
    if (! number || (rest.isNotEmpty() && ! rest.equalsIgnoreCase(parameter.getLabel())))
    {
        error = "\"" + text + "\" is not a number for " + parameter.getName(1024);
        return std::nullopt;
    }
    const auto lowest = leadingNumber(parameter.getText(0.0f, 1024), ignored);
    const auto highest = leadingNumber(parameter.getText(1.0f, 1024), ignored);
    // The limits come from the texts at both ends of the range. If either has no leading number,
    // the range is not checked.
    if (lowest && highest)
    {
        constexpr double tolerance = 1e-6;
        // A parameter may count downwards, so the ends are put in order first.
        const double low = std::min(*lowest, *highest), high = std::max(*lowest, *highest);
        if (*number < low - tolerance || *number > high + tolerance)
        {
            error = juce::String(*number) + " is outside the range of " + parameter.getName(1024) + " ("
                    + parameter.getText(0.0f, 1024) + " to " + parameter.getText(1.0f, 1024) + ")";
            return std::nullopt;
        }
    }
    // Cuts the unit off before the parameter parses the text: "90 Hz" loses the two characters of
    // "Hz", then the space.
    const auto numberText = text.trim().dropLastCharacters(rest.length()).trim();
    return parameter.getValueForText(numberText);
}
} // namespace

juce::String hostParameterId(juce::AudioProcessorParameter& parameter)
{
    if (auto* hosted = dynamic_cast<juce::HostedAudioProcessorParameter*>(&parameter))
        return hosted->getParameterID();
    return juce::String(parameter.getParameterIndex());
}

juce::String juceVst3ParameterId(const juce::String& id)
{
    // Clearing the top bit keeps the ID within 31 bits.
    return juce::String(static_cast<juce::uint32>(id.hashCode()) & 0x7fffffffu);
}

juce::AudioProcessorParameter* findParameter(juce::AudioProcessor& plugin, const juce::String& idOrName)
{
    const auto wanted = idOrName.trim();
    // An ID without a colon gives an empty symbol in the loop below, which a blank name would
    // match.
    if (wanted.isEmpty())
        return nullptr;
    const auto hashed = juceVst3ParameterId(wanted);
    // The first parameter to pass any one of the tests wins.
    for (auto* parameter : plugin.getParameters())
    {
        const auto hostId = hostParameterId(*parameter);
        // The host sees a hash of the string ID, which is case-sensitive; a
        // case-insensitive ID such as "makeup" or "SCHPF" still meets the name.
        // LV2 hosting shows a port symbol as "sym:threshold"; the symbol alone also names it.
        if (hostId.equalsIgnoreCase(wanted) || hostId == hashed || hostId.fromFirstOccurrenceOf(":", false, false) == wanted
            || lettersAndDigits(parameter->getName(1024)) == lettersAndDigits(wanted))
            return parameter;
    }
    return nullptr;
}

std::optional<float> parseParameterValue(const juce::AudioProcessorParameter& parameter, const juce::String& text,
                                         juce::String& error)
{
    // parseChoice compares whole texts, so it needs the spaces trimmed; parseNumber trims for
    // itself.
    return parameter.isDiscrete() && parameter.getNumSteps() > 1 ? parseChoice(parameter, text.trim(), error)
                                                                 : parseNumber(parameter, text, error);
}

std::optional<ParameterSetting> parseParameterSetting(juce::AudioProcessor& plugin, const juce::String& assignment,
                                                      juce::String& error)
{
    if (! assignment.containsChar('='))
    {
        error = "expected ID=VALUE, got \"" + assignment + "\"";
        return std::nullopt;
    }
    const auto id = assignment.upToFirstOccurrenceOf("=", false, false);
    auto* parameter = findParameter(plugin, id);
    if (parameter == nullptr)
    {
        error = "unknown parameter \"" + id + "\"";
        return std::nullopt;
    }
    const auto value = parseParameterValue(*parameter, assignment.fromFirstOccurrenceOf("=", false, false), error);
    if (! value)
        return std::nullopt;
    return ParameterSetting { parameter, *value };
}
