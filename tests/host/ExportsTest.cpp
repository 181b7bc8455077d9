// What the dynamic linker sees in the built binaries: the entry points a host
// looks up, and nothing that could bind to a host's or another plug-in's code.
#include "tests/support/Processus.h"

#include <gtest/gtest.h>

namespace
{
// Runs nm on a built plug-in library and compares the names it defines in its dynamic symbol table
// with the exact entry points expected for its format. The cases at the end of the file pair a
// library path with those names, and each case becomes one test. Both lists are sorted and joined
// before they are compared, so a missing entry point fails as surely as an extra symbol. The LV2
// cases exist only where QUILLORA_LV2_LIBRARY is defined.
struct ExportCase
{
    const char* name;
    const char* library;
    juce::StringArray entryPoints;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// ExportCase.
void PrintTo(const ExportCase& tested, std::ostream* out) { *out << tested.name; }

class Exports : public testing::TestWithParam<ExportCase>
{
};

// Every defined symbol of the dynamic symbol table, one name per line.
juce::StringArray definedDynamicSymbols(const juce::String& library)
{
    constexpr int nmTimeoutMs = 60000;
    // The posix format puts the name first on each line, so "ModuleExit T 1a20 1f" is cut at its
    // first space to "ModuleExit".
    const auto run = runProcess({ "nm", "-D", "--defined-only", "--format=posix", library }, nmTimeoutMs, false);
    // ASSERT_EQ cannot be used in a function that returns a value: a failed nm is recorded and the
    // names it did print are still returned.
    EXPECT_EQ(run.exitCode, 0) << run.output;
    juce::StringArray names;
    for (const auto& line : juce::StringArray::fromLines(run.output))
        if (line.isNotEmpty())
            names.add(line.upToFirstOccurrenceOf(" ", false, false));
    return names;
}
} // namespace

TEST_P(Exports, OnlyTheEntryPointsAreVisibleToTheDynamicLinker)
{
    ASSERT_TRUE(juce::File(GetParam().library).existsAsFile()) << GetParam().library;
    auto symbols = definedDynamicSymbols(GetParam().library);
    symbols.sort(false);
    auto expected = GetParam().entryPoints;
    expected.sort(false);
    EXPECT_EQ(symbols.joinIntoString(" "), expected.joinIntoString(" ")) << symbols.size() << " symbols";
}

// The last argument names each test after its case, so case names must be unique and hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Binaries, Exports,
                         testing::Values(ExportCase { "Vst3", QUILLORA_TEST_BUNDLE "/Contents/x86_64-linux/Quillora.so",
                                                      { "GetPluginFactory", "ModuleEntry", "ModuleExit" } },
                                         ExportCase { "ConsoleVst3", QUILLORA_CONSOLE_VST3 "/Contents/x86_64-linux/QuilloraConsole.so",
                                                      { "GetPluginFactory", "ModuleEntry", "ModuleExit" } }
#ifdef QUILLORA_LV2_LIBRARY
                                         ,
                                         ExportCase { "Lv2", QUILLORA_LV2_LIBRARY, { "lv2_descriptor", "lv2ui_descriptor" } },
                                         ExportCase { "ConsoleLv2", QUILLORA_CONSOLE_LV2 "/libQuilloraConsole.so",
                                                      { "lv2_descriptor", "lv2ui_descriptor" } }
#endif
                                         ),
                         [](const testing::TestParamInfo<ExportCase>& tested) { return tested.param.name; });
