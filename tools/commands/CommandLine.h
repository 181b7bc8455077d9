#pragma once

#include <juce_core/juce_core.h>

#include <optional>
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
