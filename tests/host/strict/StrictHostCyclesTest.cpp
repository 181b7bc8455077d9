// Many openings and closings of the window in the strict host leave the host
// process as they found it.
#include "tests/host/strict/StrictHostRun.h"

#include <gtest/gtest.h>

#include <optional>

namespace
{
struct Resources
{
    long rssKilobytes = -1, threads = -1, fds = -1, xResources = -1;
};

// The figures the host printed after a cycle.
std::optional<Resources> resourcesAfterCycle(const juce::String& output, int cycle)
{
    const auto prefix = "resources cycle " + juce::String(cycle) + " ";
    if (! output.contains(prefix))
        return std::nullopt;
    juce::StringArray words;
    words.addTokens(output.fromFirstOccurrenceOf(prefix, false, false).upToFirstOccurrenceOf("\n", false, false), " ", "");
    if (words.size() < 8)
        return std::nullopt;
    return Resources { words[1].getLargeIntValue(), words[3].getLargeIntValue(), words[5].getLargeIntValue(),
                       words[7].getLargeIntValue() };
}

// Two hundred openings and closings leave threads, descriptors and X resources
// where the first twenty left them, and memory within what a few caches take
// (one editor left behind each time would cost megabytes a cycle).
TEST(StrictHostCycles, TwoHundredOpeningsLeaveTheHostsResourcesFlat)
{
    constexpr int cycles = 200, settled = 20;
    constexpr long memoryGrowthKilobytes = 16 * 1024;
    StrictHostDisplay display(Desktop::windowManager);
    ASSERT_TRUE(display.ready());
    juce::StringArray switches { "--frame-null", "before", "--unregister", "one" };
    switches.addArray({ "--cycles", juce::String(cycles), "--resources-every", juce::String(settled), "--silence" });
    constexpr int cyclesTimeoutMs = 1000000;
    const auto run = display.runHost(switches, QUILLORA_TEST_BUNDLE, cyclesTimeoutMs);
    EXPECT_EQ(run.exitStatus, 0) << run.output;
    EXPECT_FALSE(run.output.contains("FAULT")) << run.output;
    const auto first = resourcesAfterCycle(run.output, settled), last = resourcesAfterCycle(run.output, cycles);
    ASSERT_TRUE(first && last) << run.output;
    EXPECT_EQ(last->threads, first->threads) << run.output;
    EXPECT_EQ(last->fds, first->fds) << run.output;
    EXPECT_NE(first->xResources, -1) << "the X-Resource extension answered";
    EXPECT_EQ(last->xResources, first->xResources) << run.output;
    EXPECT_LT(last->rssKilobytes - first->rssKilobytes, memoryGrowthKilobytes) << run.output;
}
} // namespace
