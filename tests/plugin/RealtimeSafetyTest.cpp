#include "plugin/QuilloraProcessor.h"
#include "tests/support/SetParameter.h"
#include "tests/support/RealtimeTrap.h"

#include <gtest/gtest.h>

#include <thread>

namespace
{
constexpr double rate = 48000.0;
} // namespace

TEST(RealtimeTrap, CatchesAllocationsLocksAndSystemCalls)
{
    realtimeTrap::reset();
    {
        realtimeTrap::Armed armed;
        static int* volatile allocated;
        allocated = new int(3);
        delete allocated;
        std::mutex mutex;
        const std::lock_guard<std::mutex> lock(mutex);
        std::this_thread::yield();
        std::this_thread::sleep_for(std::chrono::microseconds(1));
    }
    EXPECT_GE(realtimeTrap::violations(), 5);
    EXPECT_EQ(realtimeTrap::firstViolation(), "operator new");
    realtimeTrap::reset();
}

// The audio thread of a host: blocks of every size while the Auto setting
// listens, the message thread moves every parameter and the host automates
// between blocks.
TEST(RealtimeSafety, ProcessBlockNeverAllocatesOrLocks)
{
    QuilloraProcessor processor;
    processor.prepareToPlay(rate, 512);
    processor.autoReglage.cliquer(&processor.gestes);
    ASSERT_EQ(processor.autoReglage.getEtat(), orvelle::autoreglage::Auto::ecoute);
    realtimeTrap::reset();

    std::atomic<bool> running { true };
    std::thread audio([&] {
        juce::AudioBuffer<float> buffer(2, 512);
        juce::MidiBuffer midi;
        juce::Random random(1);
        auto& threshold = *processor.arbreParametres.getParameter("threshold");
        for (int block = 0; block < 4000; ++block)
        {
            const int length = 1 + random.nextInt(512);
            buffer.setSize(2, length, false, false, true);
            for (int c = 0; c < 2; ++c)
                for (int n = 0; n < length; ++n)
                    buffer.setSample(c, n, (random.nextFloat() * 2.0f - 1.0f) * (block % 7 == 0 ? 0.0f : 0.9f));

            // Host automation arrives outside the plug-in's processing call.
            threshold.setValueNotifyingHost(random.nextFloat());

            realtimeTrap::Armed armed;
            processor.processBlock(buffer, midi);
        }
        running = false;
    });

    juce::Random random(2);
    while (running)
    {
        for (auto* parameter : processor.getParameters())
            parameter->setValueNotifyingHost(random.nextFloat());
        std::this_thread::yield();
    }
    audio.join();

    EXPECT_EQ(realtimeTrap::violations(), 0) << "first: " << realtimeTrap::firstViolation();
    EXPECT_EQ(processor.autoReglage.getEcrits(), processor.autoReglage.getLongueurCapture()); // it did record
}

TEST(RealtimeSafety, MonoBlocksNeverAllocateOrLock)
{
    QuilloraProcessor processor;
    juce::AudioProcessor::BusesLayout mono;
    mono.inputBuses.add(juce::AudioChannelSet::mono());
    mono.outputBuses.add(juce::AudioChannelSet::mono());
    ASSERT_TRUE(processor.setBusesLayout(mono));
    processor.prepareToPlay(rate, 256);
    setParameter(processor, "scHpf", 2.0f);
    setParameter(processor, "mix", 50.0f);
    realtimeTrap::reset();

    std::thread audio([&] {
        juce::AudioBuffer<float> buffer(1, 256);
        juce::MidiBuffer midi;
        for (int block = 0; block < 500; ++block)
        {
            for (int n = 0; n < 256; ++n)
                buffer.setSample(0, n, std::sin(static_cast<float>(block * 256 + n) * 0.01f));
            realtimeTrap::Armed armed;
            processor.processBlock(buffer, midi);
        }
    });
    audio.join();
    EXPECT_EQ(realtimeTrap::violations(), 0) << "first: " << realtimeTrap::firstViolation();
}
