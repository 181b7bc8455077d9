// The Debian package as a user gets it: lintian's verdict, its exact list of
// files, its dependencies, and an install into a throwaway root whose plug-in
// and command behave like the build folder's, then a purge that leaves nothing.
#include "tests/support/Buffers.h"
#include "tests/support/Processus.h"
#include "tools/audio/DemoMix.h"
#include "tools/audio/WavFiles.h"

#include <gtest/gtest.h>

#include <iostream>

namespace
{
constexpr int timeoutMs = 240000;
constexpr const char* dpkgDatabase = "var/lib/dpkg";

// Output that is parsed or compared byte for byte is taken with `withStderr` false, so that a
// tool's warning cannot mix with it; where the output just explains a failure, the default keeps
// the error text.
ProcessRun run(const juce::StringArray& command, bool withStderr = true)
{
    return runProcess(command, timeoutMs, withStderr);
}

// The paths of the files the package holds, as "usr/bin/quillora"; folders left out.
juce::StringArray packagedFiles()
{
    // Each line of the listing ends with the path, as in "-rwxr-xr-x root/root 1234 ...
    // ./usr/bin/quillora", which is cut after " ./" to "usr/bin/quillora". Folders are told apart
    // by their final slash.
    const auto contents = run({ "dpkg-deb", "--contents", QUILLORA_DEB }, false);
    EXPECT_EQ(contents.exitCode, 0) << contents.output;
    juce::StringArray files;
    for (const auto& line : juce::StringArray::fromLines(contents.output))
        if (line.contains(" ./") && ! line.endsWith("/"))
            files.add(line.fromFirstOccurrenceOf(" ./", false, false));
    // The sort is case-sensitive, as is that of the expected list: the two are compared as text,
    // so they must be ordered alike.
    files.sort(false);
    return files;
}

// Every file of a bundle of the build, as the package installs it under `installedAs`.
juce::StringArray bundleFiles(const juce::File& bundle, const juce::String& installedAs)
{
    juce::StringArray files;
    // The search is recursive and its order is not fixed, so the caller sorts once the whole list
    // is made.
    for (const auto& file : bundle.findChildFiles(juce::File::findFiles, true))
        files.add(installedAs + "/" + file.getRelativePathFrom(bundle));
    return files;
}

// The LV2 bundle is optional here: when the macro holds no absolute path, the empty File returned
// is not a directory and the contents test expects none of its files. Testing the path first also
// avoids JUCE's debug assertion on a File made from a relative path.
juce::File buildLv2Bundle() { return juce::File::isAbsolutePath(QUILLORA_LV2_BUNDLE) ? juce::File(QUILLORA_LV2_BUNDLE) : juce::File(); }

// Each test gets a folder of its own, holding a root with an empty dpkg database and an empty
// home. A test fills the root through dpkg() or an extraction, and inInstalledSystem() then runs
// what was installed there; it has nothing to lay over the host before an install.
class DebianPackage : public testing::Test
{
protected:
    // TemporaryFile just picks an unused name; SetUp makes a folder of it by creating the folders
    // beneath.
    juce::TemporaryFile folder;

    void SetUp() override
    {
        ASSERT_TRUE(juce::File(QUILLORA_DEB).existsAsFile()) << "build it with make package";
        // dpkg wants its "info" and "updates" folders and a "status" file before it works on a
        // root. The empty status file means that no package is installed.
        ASSERT_TRUE(root().getChildFile(dpkgDatabase).getChildFile("info").createDirectory());
        ASSERT_TRUE(root().getChildFile(dpkgDatabase).getChildFile("updates").createDirectory());
        ASSERT_TRUE(root().getChildFile(dpkgDatabase).getChildFile("status").create());
        ASSERT_TRUE(home().createDirectory());
    }
    // The tree has to go here, since TemporaryFile's own destructor cannot delete a folder that
    // still has contents.
    void TearDown() override { dir().deleteRecursively(); }

    juce::File dir() const { return folder.getFile(); }
    juce::File root() const { return dir().getChildFile("root"); }
    juce::File home() const { return dir().getChildFile("home"); }
    juce::String path(const char* name) const { return dir().getChildFile(name).getFullPathName(); }

    // dpkg on the throwaway root; the dependencies are the host's, not the root's.
    ProcessRun dpkg(const juce::StringArray& arguments) const
    {
        // The root's database lists no package, so libc6 and the others count as missing;
        // --force-depends turns that error into a warning.
        juce::StringArray command { "dpkg", "--root=" + root().getFullPathName(), "--force-depends" };
        command.addArray(arguments);
        return run(command);
    }

    // A command run where the root's /usr/bin and /usr/lib lie over the host's,
    // in a mount namespace of its own, with an empty home: the installed files
    // at the paths the package gives them, and nothing of the host changed.
    ProcessRun inInstalledSystem(const juce::StringArray& command) const
    {
        // For "usr/bin" this gives "mount -t overlay overlay -o lowerdir=<root>/usr/bin:/usr/bin
        // /usr/bin && ". The leftmost lower folder wins, so an installed file hides the host's of
        // the same name, and with no upper folder the overlay is read-only. The "&&" stops the
        // command from running over the bare host when a mount fails.
        const auto overlay = [this](const char* under) {
            return juce::String("mount -t overlay overlay -o lowerdir=") + root().getChildFile(under).getFullPathName()
                   + ":/" + under + " /" + under + " && ";
        };
        // After "sh -c script", the first argument becomes $0 and the rest "$@": the home travels
        // as $0 and the command's words arrive unsplit, needing no quoting. "exec" hands the
        // command's exit code straight back. Only the two overlaid folders differ from the host's,
        // so files written under dir() can be read by the test afterwards.
        juce::StringArray shell { "unshare", "--mount", "sh", "-c",
                                  overlay("usr/bin") + overlay("usr/lib") + "exec env HOME=\"$0\" \"$@\"",
                                  home().getFullPathName() };
        shell.addArray(command);
        return run(shell, false);
    }

    // Every path under the root outside dpkg's own database, folders included.
    juce::StringArray rootTree() const
    {
        juce::StringArray paths;
        // isAChildOf() does not count the folder itself, hence the second condition. Its parents
        // "var" and "var/lib" stay in the list, as SetUp made them before any install.
        for (const auto& entry : root().findChildFiles(juce::File::findFilesAndDirectories, true))
            if (! entry.isAChildOf(root().getChildFile(dpkgDatabase)) && entry != root().getChildFile(dpkgDatabase))
                paths.add(entry.getRelativePathFrom(root()));
        paths.sort(false);
        return paths;
    }
};
} // namespace

TEST_F(DebianPackage, LintianFindsNoError)
{
    // Without --fail-on, the exit code would depend on lintian's defaults. Warnings and
    // information do not fail the test; they are printed below even when it passes.
    const auto lintian = run({ "lintian", "--fail-on", "error", "--display-info", QUILLORA_DEB });
    EXPECT_EQ(lintian.exitCode, 0) << lintian.output;
    EXPECT_FALSE(lintian.output.contains("E: ")) << lintian.output;
    std::cout << lintian.output;
}

TEST_F(DebianPackage, ContentsAreExactlyThePluginsTheCommandItsDocumentationAndManPage)
{
    juce::StringArray expected { "usr/bin/quillora",
                                 "usr/lib/vst3/Quillora.vst3/Contents/x86_64-linux/Quillora.so",
                                 "usr/share/doc/quillora/LICENSE",
                                 "usr/share/doc/quillora/README.md",
                                 "usr/share/doc/quillora/changelog.gz",
                                 "usr/share/doc/quillora/copyright",
                                 "usr/share/man/man1/quillora.1.gz" };
    if (buildLv2Bundle().isDirectory())
        expected.addArray(bundleFiles(buildLv2Bundle(), "usr/lib/lv2/Quillora.lv2"));
    expected.add("usr/lib/vst3/QuilloraConsole.vst3/Contents/x86_64-linux/QuilloraConsole.so");
#ifdef QUILLORA_CONSOLE_LV2
    expected.addArray(bundleFiles(juce::File(QUILLORA_CONSOLE_LV2), "usr/lib/lv2/QuilloraConsole.lv2"));
#endif
    expected.sort(false);
    // Joined by lines, the lists give a line-by-line difference on failure, showing both missing
    // and unexpected files.
    EXPECT_EQ(packagedFiles().joinIntoString("\n"), expected.joinIntoString("\n"));
}

TEST_F(DebianPackage, ControlFieldsCarryTheVersionAndDependenciesReadFromTheBinaries)
{
    // Asked for several fields, dpkg-deb prints "Name: value" lines; asked for just one, it prints
    // the bare value, which the checks below would not match.
    const auto fields = run({ "dpkg-deb", "--field", QUILLORA_DEB, "Package", "Version", "Architecture", "Depends" }, false);
    ASSERT_EQ(fields.exitCode, 0) << fields.output;
    EXPECT_TRUE(fields.output.contains("Package: quillora\n")) << fields.output;
    // The closing newline makes the match exact: "1.2" would otherwise be found in "1.2.1" too.
    EXPECT_TRUE(fields.output.contains(juce::String("Version: ") + QUILLORA_VERSION + "\n")) << fields.output;
    EXPECT_TRUE(juce::String(QUILLORA_DEB).endsWith(juce::String("quillora_") + QUILLORA_VERSION + "_amd64.deb"));
    // dpkg-shlibdeps writes each library with the lowest version whose symbols the binaries use.
    for (const char* library : { "libc6 (>= ", "libstdc++6 (>= ", "libfreetype6 (>= " })
        EXPECT_TRUE(fields.output.contains(library)) << library << " missing from\n" << fields.output;
}

TEST_F(DebianPackage, ManPageHoldsEveryLineOfTheHelp)
{
    // Extraction unpacks the files without touching the database or running package scripts, which
    // is enough to read a page.
    ASSERT_EQ(run({ "dpkg-deb", "--extract", QUILLORA_DEB, root().getFullPathName() }).exitCode, 0);
    juce::FileInputStream compressed(root().getChildFile("usr/share/man/man1/quillora.1.gz"));
    // The false leaves `compressed` owned by this scope; declared first, it outlives the stream
    // that reads it. The format must be named because JUCE expects zlib data by default.
    juce::GZIPDecompressorInputStream page(&compressed, false, juce::GZIPDecompressorInputStream::gzipFormat);
    const auto source = page.readEntireStreamAsString();
    ASSERT_TRUE(source.startsWith(".\\\" DO NOT MODIFY THIS FILE!  It was generated by help2man")) << source.substring(0, 200);
    EXPECT_TRUE(source.contains(juce::String("\"quillora ") + QUILLORA_VERSION + "\"")) << source.substring(0, 400);

    // The words as a reader sees them: no font changes or italic corrections,
    // plain minus signs and backslashes.
    auto text = source;
    for (const char* escape : { "\\fB", "\\fR", "\\fI", "\\fP", "\\,", "\\/" })
        text = text.replace(escape, "");
    // "\e" comes last because it yields new backslashes: undone earlier, "\e-" would become "\-"
    // and then lose its backslash as an escaped minus.
    text = text.replace("\\-", "-").replace("\\e", "\\");
    const auto help = run({ QUILLORA_CLI, "--help" }, false);
    ASSERT_EQ(help.exitCode, 0) << help.output;
    // Each line of the overview is a command or an option, and its description after a gap.
    for (const auto& line : juce::StringArray::fromLines(help.output))
        for (const auto& piece : juce::StringArray::fromTokens(line.replace("  ", "\t"), "\t", {}))
        {
            // Two spaces become a tab, so "  info  Show it" splits into an empty piece, "info" and
            // "Show it". The pieces are sought one by one because the page may set a name and its
            // description on separate lines.
            if (piece.trim().isNotEmpty())
            {
                EXPECT_TRUE(text.contains(piece.trim())) << "missing from the man page: " << piece.trim();
            }
        }
}

TEST_F(DebianPackage, InstalledCommandFindsTheSystemBundleAndReportsTheBuildsIdentity)
{
    ASSERT_EQ(dpkg({ "--install", QUILLORA_DEB }).exitCode, 0);
    const auto build = run({ QUILLORA_CLI, "info", "--json" }, false);
    ASSERT_EQ(build.exitCode, 0) << build.output;
    EXPECT_TRUE(build.output.contains(R"("name": "Quillora")")) << build.output;
    EXPECT_TRUE(build.output.contains(R"("vendor": "Orvelle")")) << build.output;
    EXPECT_TRUE(build.output.contains(juce::String(R"("version": ")") + QUILLORA_VERSION + "\"")) << build.output;

    // Naming the bundle checks the installed files alone; the run below leaves out --plugin, so
    // the command must also find the bundle by itself.
    const auto named = inInstalledSystem({ "/usr/bin/quillora", "info", "--json", "--plugin", "/usr/lib/vst3/Quillora.vst3" });
    ASSERT_EQ(named.exitCode, 0) << named.output;
    EXPECT_EQ(named.output, build.output);
    const auto found = inInstalledSystem({ "/usr/bin/quillora", "info", "--json" });
    ASSERT_EQ(found.exitCode, 0) << found.output;
    EXPECT_EQ(found.output, build.output);
}

TEST_F(DebianPackage, RenderThroughTheInstalledBundleEqualsTheBuildFolders)
{
    ASSERT_EQ(dpkg({ "--install", QUILLORA_DEB }).exitCode, 0);
    juce::String error;
    ASSERT_TRUE(writeWav(dir().getChildFile("in.wav"), makeDemoMix(48000.0, 3.0), 48000.0, error)) << error;
    const juce::StringArray settings { "--set", "threshold=-24", "--set", "ratio=10:1", "--set", "release=Auto", "--set", "mix=80" };

    // The WAV paths lie in the test's folder, outside the overlays, so both commands see the same
    // input and the results stay readable here.
    auto installed = juce::StringArray { "/usr/bin/quillora", "render", path("in.wav"), path("installed.wav"),
                                         "--plugin", "/usr/lib/vst3/Quillora.vst3" };
    installed.addArray(settings);
    const auto installedRun = inInstalledSystem(installed);
    ASSERT_EQ(installedRun.exitCode, 0) << installedRun.output;
    auto build = juce::StringArray { QUILLORA_CLI, "render", path("in.wav"), path("build.wav") };
    build.addArray(settings);
    ASSERT_EQ(run(build).exitCode, 0);

    const auto out = readWavSamples(dir().getChildFile("installed.wav"));
    EXPECT_TRUE(identical(out, readWavSamples(dir().getChildFile("build.wav"))));
    // Two renders that left the sound untouched would also be identical, so the peak must have
    // dropped as well. The input is measured over the output's length and must be at least that
    // long.
    EXPECT_LT(out.getMagnitude(0, out.getNumSamples()), readWavSamples(dir().getChildFile("in.wav")).getMagnitude(0, out.getNumSamples()))
        << "the render compressed";
}

TEST_F(DebianPackage, PurgeLeavesNothingBehind)
{
    // Taken after SetUp, this holds the folders the fixture made itself, which the purge is not
    // expected to remove.
    const auto before = rootTree();
    const auto installed = dpkg({ "--install", QUILLORA_DEB });
    ASSERT_EQ(installed.exitCode, 0) << installed.output;
    ASSERT_TRUE(root().getChildFile("usr/lib/vst3/Quillora.vst3").isDirectory());

    // Purge rather than remove, since removal alone keeps configuration files and the package's
    // entry for them.
    const auto purged = dpkg({ "--purge", "quillora" });
    ASSERT_EQ(purged.exitCode, 0) << purged.output;
    EXPECT_EQ(rootTree().joinIntoString("\n"), before.joinIntoString("\n"));
    // rootTree() leaves the database out, so its traces are checked apart: files such as
    // "quillora.list" here, then the status entry.
    EXPECT_TRUE(root().getChildFile(dpkgDatabase).getChildFile("info").findChildFiles(juce::File::findFiles, false, "quillora.*").isEmpty())
        << "dpkg still holds the package's file list or scripts";
    EXPECT_NE(dpkg({ "--status", "quillora" }).exitCode, 0) << "still known to dpkg";
}
