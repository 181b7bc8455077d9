// Cost of the engine per sample at 48 kHz, with the realtime factor on one core.
#include "dsp/Compresseur.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 512;
constexpr int blocks = 94; // about one second of audio

// Bits of one benchmark argument, tested separately with &: 11 is 1 + 2 + 8, hence stereo, filter
// and compressing with autoRelease off. A new flag needs the next power of two and a higher bound
// in allCases.
enum Flags
{
    stereo = 1,
    filter = 2,
    autoRelease = 4,
    compressing = 8
};

void engine(benchmark::State& state)
{
    const int flags = static_cast<int>(state.range(0));
    const int channels = (flags & stereo) ? 2 : 1;
    // Loud noise sits well above the threshold; quiet noise stays below -60 dBFS.
    const float level = (flags & compressing) ? 0.9f : 0.0005f;
    // The fixed seed gives each case the same random sequence, scaled by its level, so cases
    // differ by their settings and not by luck.
    std::mt19937 generator(1);
    std::uniform_real_distribution<float> uniform(-level, level);
    std::vector<float> source(static_cast<size_t>(blockSize * blocks));
    for (auto& s : source)
        s = uniform(generator);

    Reglages reglages { -20.0f, 4.0f, 10.0f, (flags & autoRelease) ? 0.0f : 0.3f, 2.0f, 100.0f,
                        (flags & filter) ? 90.0f : 0.0f };
    Compresseur compresseur;
    compresseur.prepare(rate);
    std::vector<float> left(blockSize), right(blockSize);
    float* pointers[] = { left.data(), right.data() };

    for (auto _ : state)
        for (int b = 0; b < blocks; ++b)
        {
            // Each block starts from fresh input, so an earlier block's output is not processed
            // again. Both channels are filled in mono too, which keeps the copying, timed here,
            // equal in every case.
            const float* in = source.data() + b * blockSize;
            std::copy(in, in + blockSize, left.begin());
            std::copy(in, in + blockSize, right.begin());
            compresseur.process(pointers, channels, blockSize, reglages);
            benchmark::DoNotOptimize(left.data());
        }

    const double samples = static_cast<double>(state.iterations()) * blocks * blockSize;
    state.SetItemsProcessed(static_cast<int64_t>(samples));
    state.counters["ns/sample"] = benchmark::Counter(samples, benchmark::Counter::kIsRate | benchmark::Counter::kInvert,
                                                     benchmark::Counter::kIs1000);
    state.counters["ns/sample"] = benchmark::Counter(samples * 1e-9, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    // Seconds of audio handled per second of CPU time: 10 iterations are 481280 samples, about
    // 10.03 s of audio, so 0.05 s of work gives about 200.
    state.counters["realtime"] = benchmark::Counter(samples / rate, benchmark::Counter::kIsRate);
}

void allCases(benchmark::internal::Benchmark* b)
{
    for (int flags = 0; flags < 16; ++flags)
        b->Arg(flags);
    b->ArgName("stereo1_filter2_auto4_loud8");
}
} // namespace

BENCHMARK(engine)->Apply(allCases)->Unit(benchmark::kMicrosecond);
