// The strict host's run loop keeps the rules that its verdicts rest on.
#include "tests/host/strict/RunLoop.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <functional>

namespace
{
using namespace Steinberg;

// A plug-in's handler: counts its calls and may act from inside them.
class Handler final : public Linux::IEventHandler, public Linux::ITimerHandler, public strict::RefCounted<Handler>
{
public:
    tresult PLUGIN_API queryInterface(const TUID, void** object) override
    {
        *object = nullptr;
        return kNoInterface;
    }
    STRICT_REFCOUNT(Handler)
    void PLUGIN_API onFDIsSet(Linux::FileDescriptor) override { call(); }
    void PLUGIN_API onTimer() override { call(); }

    int calls = 0;
    std::function<void()> inside;

private:
    void call()
    {
        ++calls;
        if (inside)
            inside();
    }
};

// Two descriptors that are always readable.
struct ReadablePipes
{
    int a[2] {}, b[2] {};
    ReadablePipes()
    {
        EXPECT_EQ(pipe(a), 0);
        EXPECT_EQ(pipe(b), 0);
        EXPECT_EQ(write(a[1], "x", 1), 1);
        EXPECT_EQ(write(b[1], "x", 1), 1);
    }
    ~ReadablePipes()
    {
        for (int fd : { a[0], a[1], b[0], b[1] })
            close(fd);
    }
};

TEST(StrictRunLoop, UnregisteringRemovesEveryDescriptorOrOneACallAsTheHostChooses)
{
    struct Case
    {
        strict::Unregistering mode;
        size_t leftAfterOneCall;
    };
    for (const auto& c : { Case { strict::Unregistering::everyDescriptor, 0 }, Case { strict::Unregistering::oneDescriptorACall, 1 } })
    {
        ReadablePipes pipes;
        strict::RunLoop loop(c.mode);
        Handler handler;
        loop.registerEventHandler(&handler, pipes.a[0]);
        loop.registerEventHandler(&handler, pipes.b[0]);
        loop.unregisterEventHandler(&handler);
        EXPECT_EQ(loop.registrations().size(), c.leftAfterOneCall);
        loop.unregisterEventHandler(&handler);
        EXPECT_TRUE(loop.registrations().empty());
    }
}

TEST(StrictRunLoop, AHandlerUnregisteredDuringARoundIsNotCalledInIt)
{
    ReadablePipes pipes;
    strict::RunLoop loop(strict::Unregistering::everyDescriptor);
    Handler first, second;
    // Whichever is called first removes the other: exactly one call in the round.
    first.inside = [&] { loop.unregisterEventHandler(&second); };
    second.inside = [&] { loop.unregisterEventHandler(&first); };
    loop.registerEventHandler(&first, pipes.a[0]);
    loop.registerEventHandler(&second, pipes.a[0]);
    loop.runOnce(0);
    EXPECT_EQ(first.calls + second.calls, 1);
}

TEST(StrictRunLoop, ATimerThatUnregistersItselfFromItsCallbackIsCalledOnce)
{
    strict::RunLoop loop(strict::Unregistering::everyDescriptor);
    Handler timer;
    timer.inside = [&] { loop.unregisterTimer(&timer); };
    loop.registerTimer(&timer, 1);
    constexpr int roundTimeoutMs = 50, rounds = 10;
    for (int i = 0; i < rounds; ++i)
        loop.runOnce(roundTimeoutMs);
    EXPECT_EQ(timer.calls, 1);
    EXPECT_TRUE(loop.registrations().empty());
}

// The host's wait for a plug-in to have handled what reached it: a handler that
// reads its byte leaves the loop quiet; one that never reads never does.
TEST(StrictRunLoop, RunUntilQuietServesUntilNoDescriptorIsReadable)
{
    constexpr int quietTimeoutMs = 200;
    for (const bool reads : { true, false })
    {
        SCOPED_TRACE(reads ? "reading handler" : "handler that never reads");
        ReadablePipes pipes;
        strict::RunLoop loop(strict::Unregistering::everyDescriptor);
        Handler handler;
        if (reads)
            handler.inside = [&] {
                char byte = 0;
                EXPECT_EQ(read(pipes.a[0], &byte, 1), 1);
            };
        loop.registerEventHandler(&handler, pipes.a[0]);
        EXPECT_EQ(loop.runUntilQuiet(quietTimeoutMs), reads);
        EXPECT_GE(handler.calls, 1);
        loop.unregisterEventHandler(&handler);
    }
}
} // namespace
