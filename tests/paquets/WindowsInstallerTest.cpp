// The Windows installer under Wine, each case in a fresh prefix of its own:
// a silent install of both plug-ins where hosts look, registered for removal, a command that
// finds the installed plug-in, an upgrade in place, and an uninstall that
// leaves the prefix as it found it.
#include "tests/support/Processus.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace
{
constexpr int timeoutMs = 120000;
constexpr const char* uninstallKey = "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Quillora";
constexpr const char* programFolder = "Program Files/Orvelle/Quillora";
constexpr const char* bundleFolder = "Program Files/Common Files/VST3/Quillora.vst3";

// Each plug-in the installer carries: where it lands, and what it was built from.
struct Bundle
{
    const char* installed;
    const char* built;
    const char* binary;
};
constexpr Bundle bundles[] = {
    { bundleFolder, QUILLORA_WINDOWS_BUNDLE, "Contents/x86_64-win/Quillora.vst3" },
    { "Program Files/Common Files/VST3/QuilloraConsole.vst3", QUILLORA_WINDOWS_CONSOLE_BUNDLE,
      "Contents/x86_64-win/QuilloraConsole.vst3" },
};
constexpr const char* installedCli = "C:\\Program Files\\Orvelle\\Quillora\\quillora.exe";
constexpr const char* installedUninstaller = "C:\\Program Files\\Orvelle\\Quillora\\Uninstall.exe";

class WindowsInstaller : public testing::Test
{
protected:
    juce::TemporaryFile folder;

    void SetUp() override
    {
        ASSERT_TRUE(juce::File(QUILLORA_WINDOWS_SETUP).existsAsFile()) << "build it with make package";
        ASSERT_TRUE(dir().createDirectory());
        setenv("WINEPREFIX", dir().getChildFile("prefix").getFullPathName().toRawUTF8(), 1);
        setenv("WINEDEBUG", "-all", 1);
        // No Mono or Gecko: the prefix would offer to download them, and the installers need neither.
        setenv("WINEDLLOVERRIDES", "mscoree,mshtml=", 1);
        ASSERT_EQ(wine({ "wineboot", "--init" }).exitCode, 0);
    }
    void TearDown() override
    {
        runProcess({ QUILLORA_WINESERVER, "-k" }, timeoutMs);
        dir().deleteRecursively();
    }

    juce::File dir() const { return folder.getFile(); }
    juce::File driveC() const { return dir().getChildFile("prefix/drive_c"); }

    // A Windows program, then every process it left in the prefix: the
    // uninstaller hands its work to a copy of itself and returns at once.
    static ProcessRun wine(const juce::StringArray& arguments)
    {
        juce::StringArray command { QUILLORA_WINE };
        command.addArray(arguments);
        auto result = runProcess(command, timeoutMs, false);
        result.output = result.output.replace("\r\n", "\n");
        if (runProcess({ QUILLORA_WINESERVER, "-w" }, timeoutMs).exitCode != 0)
            ADD_FAILURE() << "Wine's processes did not end";
        return result;
    }

    static ProcessRun install() { return wine({ QUILLORA_WINDOWS_SETUP, "/S" }); }
    static ProcessRun uninstall() { return wine({ installedUninstaller, "/S" }); }

    // Every file and folder of drive C with its size, and the machine's
    // software registry. Windows' temporary folder is left out: the
    // uninstaller runs from a copy there that Windows deletes at the next start.
    juce::StringArray prefixState() const
    {
        juce::StringArray state;
        // Wine links the user's folders to the Linux home: they are listed, not entered.
        for (const auto& entry : driveC().findChildFiles(juce::File::findFilesAndDirectories, true, "*", juce::File::FollowSymlinks::no))
        {
            const auto relative = entry.getRelativePathFrom(driveC());
            if (! relative.matchesWildcard("users/*/Temp/*", false))
                state.add(relative + " " + juce::String(entry.getSize()));
        }
        state.sort(false);
        const auto exported = dir().getChildFile("software.reg");
        EXPECT_EQ(wine({ "reg", "export", "HKLM\\Software", exported.getFullPathName(), "/y" }).exitCode, 0);
        state.addLines(exported.loadFileAsString());
        return state;
    }
};

// The first difference between two states, for a readable failure.
juce::String firstDifference(const juce::StringArray& before, const juce::StringArray& after)
{
    for (int i = 0; i < std::max(before.size(), after.size()); ++i)
        if (before[i] != after[i])
            return "before: " + before[i] + "\nafter:  " + after[i];
    return {};
}
} // namespace

TEST_F(WindowsInstaller, SilentInstallPutsTheBundlesInCommonFilesAndRegistersTheUninstaller)
{
    ASSERT_EQ(install().exitCode, 0);
    for (const auto& bundle : bundles)
    {
        const auto dll = driveC().getChildFile(bundle.installed).getChildFile(bundle.binary);
        EXPECT_TRUE(dll.hasIdenticalContentTo(juce::File(bundle.built).getChildFile(bundle.binary))) << dll.getFullPathName();
    }
    const juce::File built(QUILLORA_WINDOWS_BUNDLE "/Contents/x86_64-win/Quillora.vst3");
    for (const char* name : { "quillora.exe", "README.md", "LICENSE.txt", "Uninstall.exe" })
        EXPECT_TRUE(driveC().getChildFile(programFolder).getChildFile(name).existsAsFile()) << name;

    const auto key = wine({ "reg", "query", uninstallKey });
    ASSERT_EQ(key.exitCode, 0) << key.output;
    const juce::StringArray values { "DisplayName    REG_SZ    Quillora",
                                     juce::String("DisplayVersion    REG_SZ    ") + QUILLORA_VERSION,
                                     "Publisher    REG_SZ    Orvelle",
                                     "UninstallString    REG_SZ    \"" + juce::String(installedUninstaller) + "\"",
                                     "QuietUninstallString    REG_SZ    \"" + juce::String(installedUninstaller) + "\" /S",
                                     "EstimatedSize    REG_DWORD    0x" };
    for (const auto& value : values)
        EXPECT_TRUE(key.output.contains(value)) << value << " missing from\n" << key.output;
    // The size is that of what was installed, in KiB: the bundle alone weighs megabytes.
    const auto size = key.output.fromFirstOccurrenceOf("EstimatedSize    REG_DWORD    0x", false, false)
                          .upToFirstOccurrenceOf("\n", false, false)
                          .getHexValue32();
    EXPECT_GT(size, static_cast<int>(built.getSize() / 1024));
}

TEST_F(WindowsInstaller, InstalledCommandFindsThePluginInCommonFilesAndShowsItsIdentity)
{
    ASSERT_EQ(install().exitCode, 0);
    const auto windows = wine({ installedCli, "info", "--json" });
    ASSERT_EQ(windows.exitCode, 0) << windows.output;
    const auto linux = runProcess({ QUILLORA_CLI, "info", "--json" }, timeoutMs, false);
    ASSERT_EQ(linux.exitCode, 0) << linux.output;
    EXPECT_EQ(windows.output, linux.output);
    EXPECT_TRUE(windows.output.contains(R"("vendor": "Orvelle")")) << windows.output;
}

TEST_F(WindowsInstaller, SilentUninstallRemovesEverythingAndChangesNothingElse)
{
    const auto before = prefixState();
    ASSERT_EQ(install().exitCode, 0);
    for (const auto& bundle : bundles)
        ASSERT_TRUE(driveC().getChildFile(bundle.installed).isDirectory()) << bundle.installed;
    ASSERT_EQ(uninstall().exitCode, 0);

    for (const auto& bundle : bundles)
        EXPECT_FALSE(driveC().getChildFile(bundle.installed).exists()) << bundle.installed;
    EXPECT_FALSE(driveC().getChildFile(programFolder).exists());
    EXPECT_NE(wine({ "reg", "query", uninstallKey }).exitCode, 0) << "the uninstaller is still registered";
    const auto after = prefixState();
    EXPECT_EQ(after, before) << firstDifference(before, after);
}

TEST_F(WindowsInstaller, SecondInstallUpgradesInPlace)
{
    const auto before = prefixState();
    ASSERT_EQ(install().exitCode, 0);
    // What an older build left in a bundle goes with the upgrade.
    juce::Array<juce::File> stale;
    for (const auto& bundle : bundles)
    {
        stale.add(driveC().getChildFile(bundle.installed).getChildFile("Contents/Resources/old.json"));
        ASSERT_TRUE(stale.getLast().create()) << bundle.installed;
    }
    ASSERT_EQ(install().exitCode, 0);

    for (const auto& file : stale)
        EXPECT_FALSE(file.exists()) << file.getFullPathName();
    const auto info = wine({ installedCli, "info", "--json" });
    EXPECT_EQ(info.exitCode, 0) << info.output;
    EXPECT_TRUE(info.output.contains(R"("name": "Quillora")")) << info.output;
    const auto key = wine({ "reg", "query", uninstallKey });
    EXPECT_EQ(key.output.indexOf("DisplayName"), key.output.lastIndexOf("DisplayName")) << key.output;

    ASSERT_EQ(uninstall().exitCode, 0);
    const auto after = prefixState();
    EXPECT_EQ(after, before) << firstDifference(before, after);
}
