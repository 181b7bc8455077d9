// processBlock through the processor, against the bare engine on the same
// signal and settings: the cost of the plug-in layer per block size.
#include "plugin/QuilloraProcessor.h"

#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

#include <random>

namespace
{
constexpr double rate = 48000.0;
constexpr int secondOfAudio = 48000;

// The fixed seed lets both benchmarks work on the same samples.
std::vector<float> loudNoise()
{
    std::mt19937 generator(1);
    std::uniform_real_distribution<float> uniform(-0.9f, 0.9f);
    std::vector<float> samples(secondOfAudio);
    for (auto& s : samples)
        s = uniform(generator);
    return samples;
}

// Stereo, compressing, Auto release, side-chain filter on.
void configure(QuilloraProcessor& processor)
{
    // setValueNotifyingHost takes a normalised 0 to 1 value, so the plain value, such as -20, is
    // first converted with the parameter's own range. An id must be one the processor declares,
    // since getParameter returns null for others.
    const auto set = [&](const char* id, float value) {
        auto* p = processor.arbreParametres.getParameter(id);
        p->setValueNotifyingHost(p->convertTo0to1(value));
    };
    set("threshold", -20.0f);
    set("scHpf", 2.0f);
    set("makeUp", 2.0f);
}

void reportRealtime(benchmark::State& state)
{
    const double samples = static_cast<double>(state.iterations()) * secondOfAudio;
    state.counters["realtime"] = benchmark::Counter(samples / rate, benchmark::Counter::kIsRate);
    // An inverted rate is elapsed time over the counter; with samples scaled by 1e-9 that reads in
    // nanoseconds. One iteration in 1 ms gives 0.001 / 0.000048, about 20.8 ns per sample.
    state.counters["ns/sample"] = benchmark::Counter(samples * 1e-9, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void processBlock(benchmark::State& state)
{
    const int blockSize = static_cast<int>(state.range(0));
    QuilloraProcessor processor;
    processor.prepareToPlay(rate, blockSize);
    configure(processor);
    const auto source = loudNoise();
    juce::AudioBuffer<float> buffer(2, blockSize);
    juce::MidiBuffer midi;

    for (auto _ : state)
        for (int start = 0; start + blockSize <= secondOfAudio; start += blockSize)
        {
            // Refills both channels because the buffer is processed in place; without this, each
            // block would work on the previous block's output. bareEngine makes the same copy, so
            // it weighs equally on both.
            for (int c = 0; c < 2; ++c)
                buffer.copyFrom(c, 0, source.data() + start, blockSize);
            processor.processBlock(buffer, midi);
            benchmark::DoNotOptimize(buffer.getReadPointer(0));
        }
    reportRealtime(state);
}

void bareEngine(benchmark::State& state)
{
    const int blockSize = static_cast<int>(state.range(0));
    // This processor serves only to turn the parameters into a Reglages, read once before the
    // loop; the timed part calls the Compresseur directly, so reading the settings is not in its
    // cost.
    QuilloraProcessor settings;
    configure(settings);
    const Reglages reglages = settings.lireReglages();
    Compresseur engine;
    engine.prepare(rate);
    const auto source = loudNoise();
    juce::AudioBuffer<float> buffer(2, blockSize);

    for (auto _ : state)
        for (int start = 0; start + blockSize <= secondOfAudio; start += blockSize)
        {
            for (int c = 0; c < 2; ++c)
                buffer.copyFrom(c, 0, source.data() + start, blockSize);
            engine.process(buffer.getArrayOfWritePointers(), 2, blockSize, reglages);
            benchmark::DoNotOptimize(buffer.getReadPointer(0));
        }
    reportRealtime(state);
}
} // namespace

BENCHMARK(bareEngine)->Arg(32)->Arg(64)->Arg(512)->ArgName("block")->Unit(benchmark::kMicrosecond);
BENCHMARK(processBlock)->Arg(32)->Arg(64)->Arg(512)->ArgName("block")->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv)
{
    // Comes first so that JUCE is up before a benchmark builds a processor, and is shut down only
    // when main returns, after the benchmarks have destroyed theirs.
    const juce::ScopedJuceInitialiser_GUI juceRuntime;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
