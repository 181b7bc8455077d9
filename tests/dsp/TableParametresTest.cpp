/*
 * Checks the parameter table in three directions: one raw host value to an engine value, seven raw
 * values to a Reglages, and a value to its displayed text. Choice parameters travel as indexes,
 * the others as plain numbers.
 */
#include "dsp/TableParametres.h"

#include <gtest/gtest.h>

#include <limits>

namespace
{
struct RawCase
{
    const char* id;
    float raw;
    float engine;
};

struct TextCase
{
    const char* id;
    double value;
    const char* text;
};
} // namespace

// Choice indexes round to the nearest, ties to even, and stay within the choices.
TEST(ParameterTable, RawValuesGiveTheEngineTheValuesBehindTheChoices)
{
    // A raw 0.5 goes down to index 0 and 1.5 up to index 2, so rounding halves upwards would fail
    // here. NaN falls back to the first choice, and release index 4 is Auto, which the engine
    // receives as 0.
    const RawCase cases[] {
        { "threshold", -12.3f, -12.3f }, { "makeUp", 3.5f, 3.5f },     { "mix", 40.0f, 40.0f },
        { "ratio", 0.0f, 2.0f },         { "ratio", 2.0f, 10.0f },     { "ratio", 0.5f, 2.0f },
        { "ratio", 1.5f, 10.0f },        { "ratio", 7.0f, 10.0f },     { "ratio", -3.0f, 2.0f },
        { "attack", 0.0f, 0.1f },        { "attack", 5.0f, 30.0f },    { "release", 3.0f, 1.2f },
        { "release", 4.0f, 0.0f },       { "scHpf", 0.0f, 0.0f },      { "scHpf", 3.0f, 150.0f },
        { "ratio", std::numeric_limits<float>::quiet_NaN(), 2.0f },
    };
    for (const auto& c : cases)
        EXPECT_EQ(parametres::valeurMoteur(parametres::parametre(c.id), c.raw), c.engine) << c.id << " " << c.raw;
}

TEST(ParameterTable, ABlocksSettingsComeFromTheSevenRawValuesInHostOrder)
{
    // Ratio, attack, release and filter are given as indexes: 2, 1, 4 and 2 become 10, 0.3, 0 and
    // 90.
    const Reglages r = parametres::reglagesDe({ -12.0f, 2.0f, 1.0f, 4.0f, 3.0f, 50.0f, 2.0f });
    EXPECT_EQ(r.threshold, -12.0f);
    EXPECT_EQ(r.ratio, 10.0f);
    EXPECT_EQ(r.attack, 0.3f);
    EXPECT_EQ(r.release, 0.0f);
    EXPECT_EQ(r.makeUp, 3.0f);
    EXPECT_EQ(r.mix, 50.0f);
    EXPECT_EQ(r.scHpf, 90.0f);
}

TEST(ParameterTable, ValuesAreWrittenAsTheWindowShowsThem)
{
    // The literal is split after the minus sign because a hex escape would otherwise swallow the
    // digits that follow.
    const TextCase cases[] {
        { "threshold", -15.1, "\xe2\x88\x92" "15,1 dB" }, { "threshold", 0.0, "0,0 dB" }, { "threshold", 6.0, "+6,0 dB" },
        { "makeUp", 3.5, "+3,5 dB" },                     { "mix", 100.0, "100 %" },     { "mix", 49.6, "50 %" },
        { "ratio", 0.0, "2:1" },                          { "ratio", 9.0, "10:1" },      { "attack", 0.0, "0,1 ms" },
        { "attack", 5.0, "30 ms" },                       { "release", 3.0, "1,2 s" },   { "release", 4.0, "Auto" },
        { "scHpf", 0.0, "Off" },                          { "scHpf", 2.0, "90 Hz" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(parametres::texteAffiche(parametres::parametre(c.id), c.value), c.text) << c.id << " " << c.value;
}
