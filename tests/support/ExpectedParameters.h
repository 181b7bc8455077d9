#pragma once

// The seven parameters as users and hosts see them, written out once here for
// the tests of every level (processor, VST3 hosting, CLI) and independently of
// the plug-in's own table: host order, name, unit label, steps, the value of a
// fresh instance and a value away from it, each in the parameter's own units
// (an index for a choice) and as the host displays it.
#include <vector>

inline constexpr int continuousSteps = 0x7fffffff; // the step count JUCE gives a host for a continuous parameter

struct ExpectedParameter
{
    const char* id;
    const char* name;
    const char* label;
    int steps;
    float defaultValue;
    const char* defaultText;
    float movedValue;
    const char* movedSetting; // the moved value as the CLI's "id=text" takes it
    const char* movedText;
};

inline constexpr ExpectedParameter expectedParameters[] = {
    { "threshold", "Threshold", "dB", continuousSteps, -10.0f, "-10.0", -21.5f, "threshold=-21.5", "-21.5" },
    { "ratio", "Ratio", "", 3, 1.0f, "4:1", 2.0f, "ratio=10:1", "10:1" },
    { "attack", "Attack", "", 6, 4.0f, "10 ms", 1.0f, "attack=0.3 ms", "0.3 ms" },
    { "release", "Release", "", 5, 4.0f, "Auto", 2.0f, "release=0.6 s", "0.6 s" },
    { "makeUp", "Make-Up", "dB", continuousSteps, 0.0f, "0.0", 3.5f, "makeUp=3.5", "+3.5" },
    { "mix", "Mix", "%", continuousSteps, 100.0f, "100", 40.0f, "mix=40", "40" },
    { "scHpf", "SC HPF", "", 4, 0.0f, "Off", 3.0f, "scHpf=150 Hz", "150 Hz" },
};

// What a VST3 host lists for a fresh instance: the seven, then the bypass
// parameter JUCE's wrapper adds.
struct ExpectedHostParameter
{
    const char* name;
    const char* label;
    const char* defaultText;
    int steps;
};

inline std::vector<ExpectedHostParameter> expectedHostParameters()
{
    std::vector<ExpectedHostParameter> seen;
    for (const auto& p : expectedParameters)
        seen.push_back({ p.name, p.label, p.defaultText, p.steps });
    seen.push_back({ "Bypass", "", "Off", 2 });
    return seen;
}

inline std::vector<float> expectedDefaultValues()
{
    std::vector<float> values;
    for (const auto& p : expectedParameters)
        values.push_back(p.defaultValue);
    return values;
}
