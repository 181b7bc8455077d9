// The built VST3 bundle in the strict host, one call order per case, on a
// private X server, bare or with a window manager: no crash, no hang, no X
// error, and nothing of the plug-in left with the host after each close.
#include "tests/host/strict/StrictHostRun.h"

#include <gtest/gtest.h>

namespace
{

struct CallOrder
{
    const char* name;
    juce::StringArray switches;
};

// The closes as hosts order them: the frame taken away before or after
// removed(), and unregisterEventHandler removing every descriptor of a handler
// or one a call.
const CallOrder closeOrders[] = {
    { "FrameAfterRemovedUnregisterAll", { "--frame-null", "after", "--unregister", "all" } },
    { "FrameAfterRemovedUnregisterOne", { "--frame-null", "after", "--unregister", "one" } },
    { "FrameBeforeRemovedUnregisterAll", { "--frame-null", "before", "--unregister", "all" } },
    { "FrameBeforeRemovedUnregisterOne", { "--frame-null", "before", "--unregister", "one" } },
};

// Every other behaviour on which hosts differ, each on top of the harshest close above.
const CallOrder hostBehaviours[] = {
    { "CloseInsideARunLoopCallback", { "--close-in-callback" } },
    { "ParentWindowDestroyedBeforeRemoved", { "--parent-destroyed-first" } },
    { "SameViewRemovedOnce", { "--views", "same", "--cycles", "1" } },
    { "SameViewAttachedAgain", { "--views", "same", "--cycles", "3" } },
    { "NewViewEachTime", { "--views", "new", "--cycles", "3" } },
    { "Scale1BeforeAttached", { "--scale", "1", "--scale-when", "before" } },
    { "Scale15BeforeAttached", { "--scale", "1.5", "--scale-when", "before" } },
    { "Scale2BeforeAttached", { "--scale", "2", "--scale-when", "before" } },
    { "Scale1AfterAttached", { "--scale", "1", "--scale-when", "after" } },
    { "Scale15AfterAttached", { "--scale", "1.5", "--scale-when", "after" } },
    { "Scale2AfterAttached", { "--scale", "2", "--scale-when", "after" } },
    { "ResizeRefused", { "--resize", "refuse", "--scale", "2", "--scale-when", "after" } },
    { "ViewReleasedWithoutRemoved", { "--release-without-removed" } },
    { "ParentWindowDestroyedThenViewReleasedWithoutRemoved", { "--parent-destroyed-first", "--release-without-removed" } },
    { "ComponentTerminatedWithWindowOpen", { "--terminate-with-window-open" } },
};

const juce::StringArray harshestClose { "--frame-null", "before", "--unregister", "one" };

void expectSurvives(const StrictHostRun& run)
{
    EXPECT_EQ(run.exitStatus, 0) << run.output;
    EXPECT_FALSE(run.output.contains("FAULT")) << run.output;
    EXPECT_FALSE(run.output.contains("X error")) << run.output;
    EXPECT_TRUE(run.output.contains("window 0x")) << run.output;
}

std::string caseName(const testing::TestParamInfo<std::tuple<CallOrder, Desktop>>& tested)
{
    return std::string(std::get<0>(tested.param).name)
         + (std::get<1>(tested.param) == Desktop::bare ? "Bare" : "WithWindowManager");
}

class CloseOrder : public testing::TestWithParam<std::tuple<CallOrder, Desktop>>
{
};

TEST_P(CloseOrder, LeavesNothingInTheHostsRunLoop)
{
    const auto& [order, desktop] = GetParam();
    StrictHostDisplay display(desktop);
    ASSERT_TRUE(display.ready());
    expectSurvives(display.runHost(order.switches));
}

INSTANTIATE_TEST_SUITE_P(StrictHost, CloseOrder,
                         testing::Combine(testing::ValuesIn(closeOrders),
                                          testing::Values(Desktop::bare, Desktop::windowManager)),
                         caseName);

// Quillora Console, the build's second plug-in, under the same closes.
class ConsoleCloseOrder : public CloseOrder
{
};

TEST_P(ConsoleCloseOrder, LeavesNothingInTheHostsRunLoop)
{
    const auto& [order, desktop] = GetParam();
    StrictHostDisplay display(desktop);
    ASSERT_TRUE(display.ready());
    expectSurvives(display.runHost(order.switches, QUILLORA_CONSOLE_VST3));
}

INSTANTIATE_TEST_SUITE_P(StrictHostConsole, ConsoleCloseOrder,
                         testing::Combine(testing::ValuesIn(closeOrders),
                                          testing::Values(Desktop::bare, Desktop::windowManager)),
                         caseName);

// Quillora Console's window embedded as Ardour embeds a view (a GTK socket
// still 1 x 1 at attached()) and resized by its host down to one pixel.
const CallOrder embeddings[] = {
    { "SocketOf1x1AtAttachedGrownLater", { "--parent-at-attach", "1x1", "--resize", "later", "--embed", "socket" } },
    { "ParentOf1x1AtAttachedGrownWithOnSize", { "--parent-at-attach", "1x1", "--resize", "later", "--size-calls", "on-size" } },
    { "ParentResizedWithOnSize", { "--size-calls", "on-size", "--parent-sizes", "1x1,400x200,2000x1200" } },
};

// The view's size as the window's line gives it ("view W H"), and after each size its host gave its window.
juce::StringArray viewSizes(const juce::String& output)
{
    juce::StringArray sizes;
    for (const auto& line : juce::StringArray::fromLines(output))
        if (line.startsWith("parent ") || line.startsWith("window "))
            sizes.add(line.fromFirstOccurrenceOf(" view ", false, false));
    return sizes;
}

class ConsoleEmbedding : public testing::TestWithParam<std::tuple<CallOrder, Desktop>>
{
};

TEST_P(ConsoleEmbedding, WindowSurvivesAndKeepsItsSize)
{
    const auto& [embedding, desktop] = GetParam();
    StrictHostDisplay display(desktop);
    ASSERT_TRUE(display.ready());
    const auto run = display.runHost(embedding.switches, QUILLORA_CONSOLE_VST3);
    expectSurvives(run);
    const auto sizes = viewSizes(run.output);
    ASSERT_GT(sizes.size(), 1) << run.output;
    for (const auto& size : sizes)
        EXPECT_EQ(size, sizes[0]) << run.output;
}

INSTANTIATE_TEST_SUITE_P(StrictHostConsole, ConsoleEmbedding,
                         testing::Combine(testing::ValuesIn(embeddings), testing::Values(Desktop::windowManager)),
                         caseName);

class HostBehaviour : public testing::TestWithParam<std::tuple<CallOrder, Desktop>>
{
};

TEST_P(HostBehaviour, WindowSurvivesIt)
{
    const auto& [behaviour, desktop] = GetParam();
    StrictHostDisplay display(desktop);
    ASSERT_TRUE(display.ready());
    auto switches = harshestClose;
    switches.addArray(behaviour.switches);
    expectSurvives(display.runHost(switches));
}

INSTANTIATE_TEST_SUITE_P(StrictHost, HostBehaviour,
                         testing::Combine(testing::ValuesIn(hostBehaviours),
                                          testing::Values(Desktop::bare, Desktop::windowManager)),
                         caseName);

} // namespace
