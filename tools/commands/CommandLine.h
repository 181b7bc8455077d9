#pragma once

#include <juce_core/juce_core.h>

#include <cmath>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

// The arguments of one subcommand. Options are taken out as they are read, so
// whatever remains is positional or unknown.
class CommandLine
{
public:
    explicit CommandLine(std::vector<juce::String> arguments) : remaining(std::move(arguments)) {}

    bool takeFlag(const juce::String& name)
    {
        const auto it = std::find(remaining.begin(), remaining.end(), name);
        if (it == remaining.end())
            return false;
        remaining.erase(it);
        return true;
    }

    // Every value of a repeatable "--name VALUE" option; a missing value is an error.
    std::vector<juce::String> takeValues(const juce::String& name, juce::String& error)
    {
        std::vector<juce::String> values;
        for (auto it = remaining.begin(); it != remaining.end();)
        {
            if (*it != name)
            {
                ++it;
                continue;
            }
            if (std::next(it) == remaining.end())
            {
                error = name + " needs a value";
                return values;
            }
            values.push_back(*std::next(it));
            it = remaining.erase(it, std::next(it, 2));
        }
        return values;
    }

    std::optional<juce::String> takeValue(const juce::String& name, juce::String& error)
    {
        auto values = takeValues(name, error);
        if (values.size() > 1)
            error = name + " is given more than once";
        if (values.empty())
            return std::nullopt;
        return values.back();
    }

    // The positional arguments; an unknown option is an error.
    std::vector<juce::String> positional(juce::String& error) const
    {
        for (const auto& argument : remaining)
            if (argument.startsWith("--"))
                error = "unknown option " + argument;
        return remaining;
    }

private:
    std::vector<juce::String> remaining;
};

namespace decimal
{
inline bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Skips a run of decimal digits; how many there were.
inline int skipDigits(const std::string& text, size_t& i)
{
    const size_t start = i;
    while (i < text.size() && isDigit(text[i]))
        ++i;
    return static_cast<int>(i - start);
}
} // namespace decimal

// A finite decimal number and nothing else: a sign, digits with an optional
// fraction, an optional exponent. No hexadecimal, no inf or nan.
inline std::optional<double> decimalNumber(const juce::String& text)
{
    using decimal::skipDigits;
    const auto utf8 = text.toStdString();
    size_t i = 0;
    if (i < utf8.size() && (utf8[i] == '+' || utf8[i] == '-'))
        ++i;
    int digits = skipDigits(utf8, i);
    if (i < utf8.size() && utf8[i] == '.')
        digits += skipDigits(utf8, ++i);
    if (digits == 0)
        return std::nullopt;
    if (i < utf8.size() && (utf8[i] == 'e' || utf8[i] == 'E'))
    {
        if (++i < utf8.size() && (utf8[i] == '+' || utf8[i] == '-'))
            ++i;
        if (skipDigits(utf8, i) == 0)
            return std::nullopt;
    }
    if (i != utf8.size())
        return std::nullopt;
    const double value = std::strtod(utf8.c_str(), nullptr);
    return std::isfinite(value) ? std::optional<double>(value) : std::nullopt;
}
