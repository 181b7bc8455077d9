// `quillora leader --window` on a private X server, with real `quillora play`
// members and members emulated in this process, driven by xdotool.
#include "console/VueConsole.h"
#include "tests/support/Attente.h"
#include "tests/support/HostedFormats.h"
#include "tests/support/MembreEmule.h"
#include "tests/support/PrintedChanges.h"
#include "tests/support/XDisplay.h"
#include "tools/audio/DemoMix.h"
#include "tools/audio/WavFiles.h"

#include <gtest/gtest.h>

using orvelle::console::VueConsole;

namespace
{
constexpr int windowTimeoutMs = 30000;
constexpr int memberTimeoutMs = 30000; // a play starts its plug-in, then sweeps for the leader every two seconds
constexpr const char* lightTheme = "Adwaita";
constexpr const char* darkTheme = "Adwaita-dark";
// The text a strip carries in place of a track name when its member gave none, spelled as UTF-8
// bytes so that it does not depend on the source file's encoding.
const juce::String noTrack = juce::String(juce::CharPointer_UTF8("\xe2\x80\x94"));

// Runs one leader process per test and reads its state back from its printed log: `open` must come
// first, since `strips`, `trackNames` and `sent` parse that output and the mouse helpers add
// `view` to their positions. Because the log grows while the test runs, callers poll these readers
// until they give the expected value.
class ConsoleWindow : public testing::Test
{
protected:
    // A juce::TemporaryFile only picks a unique name; SetUp makes a directory of it, and TearDown
    // has to delete it recursively because it holds logs and WAV files.
    juce::TemporaryFile folder;
    std::unique_ptr<XDisplay> x;
    std::unique_ptr<BackgroundProcess> leader;
    juce::Point<int> view; // the console's top-left corner on the screen

    void SetUp() override { ASSERT_TRUE(folder.getFile().createDirectory()); }

    void TearDown() override
    {
        // The leader is a client of the X server, so it stops before its display goes away.
        leader.reset();
        x.reset();
        folder.getFile().deleteRecursively();
    }

    void open(const char* theme, const juce::String& screen = "1280x800x24", const juce::String& resources = {})
    {
        x = std::make_unique<XDisplay>(theme, screen);
        ASSERT_TRUE(x->ready()) << "Xvfb did not start";
        // The resources go in before the leader starts, so that its window already opens with
        // them.
        if (resources.isNotEmpty())
        {
            ASSERT_TRUE(x->setResources(resources)) << "xrdb failed";
        }
        leader = std::make_unique<BackgroundProcess>(juce::StringArray { QUILLORA_CLI, "leader", "--window" },
                                                     folder.getFile().getChildFile("leader.log"), x->display());
        ASSERT_TRUE(leader->started());
        ASSERT_TRUE(waitUntil([this] { return windowArea(leader->output()).has_value(); }, windowTimeoutMs)) << leader->output();
        view = windowArea(leader->output())->getPosition();
        // `xdotool` returns a failure text, so no value means that the search found the window.
        // The printed area alone does not prove that the X server shows the window yet, and clicks
        // need it on screen.
        ASSERT_TRUE(waitUntil([this] { return ! x->xdotool({ "search", "--onlyvisible", "--name", "^Quillora Console$" }).has_value(); },
                              windowTimeoutMs))
            << "the window never showed:\n" << leader->output();
    }

    // The last strips line the leader printed: "1 Drum bus", "2 —", …
    juce::StringArray strips() const
    {
        juce::StringArray lines;
        lines.addLines(leader->output());
        // Searches from the end, because earlier strips lines describe states that have since
        // changed.
        for (int i = lines.size(); --i >= 0;)
            if (lines[i].startsWith("strips:"))
            {
                auto list = juce::StringArray::fromTokens(lines[i].fromFirstOccurrenceOf("strips:", false, false), "|", "");
                list.trim();
                // A strips line with nothing after the colon gives an empty list, the same result
                // as no strips line at all.
                list.removeEmptyStrings();
                return list;
            }
        return {};
    }

    // The track names shown, in order, once the member numbers run upwards.
    juce::StringArray trackNames() const
    {
        juce::StringArray names;
        int last = 0;
        for (const auto& s : strips())
        {
            const int number = s.upToFirstOccurrenceOf(" ", false, false).getIntValue();
            // Numbers out of order give an empty list, so a caller waiting for certain names
            // simply polls again: 2 then 1 stops here, as 1 <= 2. Gaps are accepted, so 1 then 3
            // passes, which matters once a member in the middle has left.
            if (number <= last)
                return {};
            last = number;
            names.add(s.fromFirstOccurrenceOf(" ", false, false));
        }
        return names;
    }

    // Fails the test with the tool's own message. It returns void because ASSERT macros need that.
    void xdotool(const juce::StringArray& arguments) const
    {
        const auto failure = x->xdotool(arguments);
        ASSERT_FALSE(failure.has_value()) << *failure;
    }

    void click(juce::Point<int> inView) const
    {
        const auto at = view + inView;
        // `--sync` waits until the pointer has moved, so that the click does not land at the old
        // position.
        xdotool({ "mousemove", "--sync", juce::String(at.x), juce::String(at.y) });
        xdotool({ "click", "1" });
    }

    // Drags a strip's setting up by a number of pixels, as a hand does.
    bool dragUp(int rank, const char* id, int pixels) const
    {
        constexpr int stepPx = 4;
        // Screen y grows downwards, hence the negative step. The division drops a remainder: 40
        // pixels make 10 steps of 4, and 42 would make the same 10.
        return x->drag(view + VueConsole::centreReglage(rank, parametres::indice(id)), { 0, -stepPx }, pixels / stepPx);
    }

    // The settings the leader printed for one member, oldest first: "regler 1 threshold -9.9"
    // gives "threshold -9.9" for member 1. The space after the number in the prefix keeps member 1
    // from also matching member 12.
    juce::StringArray sent(int member) const
    {
        juce::StringArray lines, kept;
        lines.addLines(leader->output());
        for (const auto& line : lines)
            if (line.startsWith("regler " + juce::String(member) + " "))
                kept.add(line.fromFirstOccurrenceOf(" ", false, false).fromFirstOccurrenceOf(" ", false, false));
        return kept;
    }
};

// A `quillora play` member in a loop, its output in a file.
struct PlayMember
{
    PlayMember(const HostedFormat& format, const juce::File& wav, const juce::String& track, const juce::File& log,
               const juce::String& display)
        : host(format)
    {
        juce::StringArray arguments { "play", wav.getFullPathName(), "--loop" };
        if (track.isNotEmpty())
            arguments.addArray({ "--track", track });
        process = std::make_unique<BackgroundProcess>(host.command(arguments), log, display);
    }

    // Declared before `process`, so it exists when the constructor asks it for the command, and it
    // outlives the process on destruction.
    FormatHost host;
    std::unique_ptr<BackgroundProcess> process;
};

// Falls back to the first hosted format when none matches, so a caller that needs LV2 must check
// `isLv2` on the result. The list must not be empty.
const HostedFormat& format(bool lv2)
{
    for (const auto& f : hostedFormats())
        if (f.isLv2 == lv2)
            return f;
    return hostedFormats().front();
}
} // namespace

TEST_F(ConsoleWindow, RealMembersShowInOrderTakeDragsAloneOrAsAGroupAndLeave)
{
    open(lightTheme);
    juce::String error;
    const auto wav = folder.getFile().getChildFile("mix.wav");
    ASSERT_TRUE(writeWav(wav, makeDemoMix(48000.0, 4.0), 48000.0, error)) << error;

    // One after the other, so that their numbers follow; the LV2 has no track name to give.
    std::vector<std::unique_ptr<PlayMember>> members;
    // `shown` is the whole list expected after each join, not just the new strip.
    const struct
    {
        bool lv2;
        const char* track;
        juce::StringArray shown;
    } joining[] { { false, "Drum bus", { "Drum bus" } },
                  { true, "Keys", { "Drum bus", noTrack } },
                  { false, "Lead vox", { "Drum bus", noTrack, "Lead vox" } } };
    for (const auto& j : joining)
    {
        if (j.lv2 && ! format(true).isLv2)
            GTEST_SKIP() << "this build makes no LV2";
        const auto log = folder.getFile().getChildFile(juce::String("play") + juce::String(static_cast<int>(members.size())) + ".log");
        members.push_back(std::make_unique<PlayMember>(format(j.lv2), wav, j.track, log, x->display()));
        ASSERT_TRUE(members.back()->host.isReady());
        // The next member starts only once this one's strip shows, which fixes the order of the
        // numbers.
        ASSERT_TRUE(waitUntil([&] { return trackNames() == j.shown; }, memberTimeoutMs)) << leader->output();
    }
    const auto numberOf = [this](int rank) { return strips()[rank].upToFirstOccurrenceOf(" ", false, false).getIntValue(); };
    // Read while all three strips are present: a rank shifts when a member leaves, and `sent`
    // needs the member's number.
    const int drums = numberOf(0), keys = numberOf(1), vox = numberOf(2);
    auto& drumsPlay = *members[0]->process;
    auto& voxPlay = *members[2]->process;

    // A drag on the drum bus's threshold: one member changes, the others hear nothing.
    const int before = drumsPlay.output().length();
    ASSERT_TRUE(dragUp(0, "threshold", 40));
    ASSERT_TRUE(waitUntil([&] { return ! sent(drums).isEmpty(); }, windowTimeoutMs)) << leader->output();
    const auto lastSent = sent(drums)[sent(drums).size() - 1];
    ASSERT_TRUE(lastSent.startsWith("threshold ")) << lastSent;
    // The target comes from what the leader sent, not from the pixels dragged. It only has to lie
    // above the -10 dB the threshold starts from.
    const float target = lastSent.fromFirstOccurrenceOf(" ", false, false).getFloatValue();
    EXPECT_GT(target, -10.0f);
    // Looks only at output printed after `before`, so a threshold printed earlier cannot satisfy
    // the wait.
    EXPECT_TRUE(waitUntil([&] { return lastPrintedValue(drumsPlay.output(), "threshold", before).getFloatValue() == target; },
                          windowTimeoutMs))
        << drumsPlay.output();
    EXPECT_TRUE(sent(keys).isEmpty() && sent(vox).isEmpty()) << leader->output();

    // The drum bus and the lead vocal as a group: a make-up drag on one moves both by the same decibels.
    click(VueConsole::centreGroupe(0));
    click(VueConsole::centreGroupe(2));
    ASSERT_TRUE(dragUp(0, "makeUp", 20));
    // The drag is on rank 0, so a line sent to the vocal can only come from the group; nothing was
    // sent to it before.
    ASSERT_TRUE(waitUntil([&] { return ! sent(vox).isEmpty(); }, windowTimeoutMs)) << leader->output();
    const auto makeUpOf = [](const BackgroundProcess& p) { return lastPrintedValue(p.output(), "makeUp"); };
    // The check for text comes first, because two plays that have printed no make-up yet would
    // compare equal as empty strings.
    EXPECT_TRUE(waitUntil([&] { return makeUpOf(drumsPlay).isNotEmpty() && makeUpOf(drumsPlay) == makeUpOf(voxPlay)
                                       && makeUpOf(drumsPlay).getFloatValue() > 0.0f; }, windowTimeoutMs))
        << drumsPlay.output() << "\n" << voxPlay.output();
    EXPECT_TRUE(sent(keys).isEmpty()) << leader->output();

    // The keys leave: their strip goes.
    members[1].reset();
    // The strips close up, so the vocal moves from rank 2 to rank 1 while the order of the numbers
    // still holds.
    EXPECT_TRUE(waitUntil([&] { return trackNames() == juce::StringArray({ "Drum bus", "Lead vox" }); }, memberTimeoutMs))
        << leader->output();
}

TEST_F(ConsoleWindow, TabThenUpSendsTheFirstMembersThresholdOneStepUp)
{
    open(lightTheme);
    MembreEmule member("Drum bus");
    ASSERT_TRUE(attendreQue([&] { return trackNames() == juce::StringArray({ "Drum bus" }); }, memberTimeoutMs)) << leader->output();

    // A key that arrives before the click has given the window the keyboard is lost: try again while nothing came.
    constexpr int attempts = 3;
    constexpr int attemptMs = 5000;
    const juce::Point<int> emptyHeader { 200, 20 };
    // Stops as soon as the member has received anything, because a second Up that got through
    // would raise the threshold another step and break the exact comparison below.
    for (int attempt = 0; attempt < attempts && member.recus().isEmpty(); ++attempt)
    {
        click(emptyHeader);
        xdotool({ "key", "Tab" });
        xdotool({ "key", "Up" });
        attendreQue([&] { return ! member.recus().isEmpty(); }, attemptMs);
    }
    // One step of 0.1 up from -10 gives -9.9. Comparing the whole list also proves that Tab sent
    // nothing and that Up sent a single setting.
    EXPECT_EQ(member.recus(), juce::StringArray({ "threshold -9.9" })) << leader->output();
    EXPECT_EQ(sent(1), juce::StringArray({ "threshold -9.9" })) << leader->output();
}

TEST_F(ConsoleWindow, TheWindowFollowsTheSystemThemeBothWays)
{
    open(darkTheme);
    // Samples a pixel just inside the view's corner, where only the background is expected. It
    // takes a new screenshot on each call, so it can be polled.
    const auto background = [this] { return x->screenshot().getPixelAt(view.x + 2, view.y + 2).getARGB(); };
    EXPECT_TRUE(waitUntil([&] { return background() == orvelle::theme::paletteSombre.fond; }, windowTimeoutMs));
    // The theme changes under the running leader, which has to repaint without a restart. Going
    // back to dark afterwards checks the other direction.
    x->setTheme(lightTheme);
    EXPECT_TRUE(waitUntil([&] { return background() == orvelle::theme::paletteClaire.fond; }, windowTimeoutMs));
    x->setTheme(darkTheme);
    EXPECT_TRUE(waitUntil([&] { return background() == orvelle::theme::paletteSombre.fond; }, windowTimeoutMs));
}

// A 192-dpi desktop doubles the window, as it does the plug-in's.
TEST_F(ConsoleWindow, At192DpiTheWindowOpensAtTwiceItsSize)
{
    // 192 dpi is twice the usual 96, hence the factor 2 below. The screen is larger than the
    // default so that the doubled window fits.
    open(lightTheme, "2200x1200x24", "Xft.dpi: 192\n");
    const auto area = windowArea(leader->output());
    ASSERT_TRUE(area.has_value()) << leader->output();
    EXPECT_EQ(area->getWidth(), 2 * VueConsole::largeurDefaut);
    EXPECT_EQ(area->getHeight(), 2 * VueConsole::hauteurDefaut);
    // The X window itself, title bar and borders included: "Geometry: 2068x972".
    const auto geometry = x->run({ "xdotool", "search", "--onlyvisible", "--name", "^Quillora Console$", "getwindowgeometry" },
                                 windowTimeoutMs).output.fromFirstOccurrenceOf("Geometry:", false, false).trim();
    // At least, not exactly, since the frame may add to the size: "2068x972" splits at the x into
    // 2068 and 972.
    EXPECT_GE(geometry.upToFirstOccurrenceOf("x", false, false).getIntValue(), 2 * VueConsole::largeurDefaut) << geometry;
    EXPECT_GE(geometry.fromFirstOccurrenceOf("x", false, false).getIntValue(), 2 * VueConsole::hauteurDefaut) << geometry;
}
