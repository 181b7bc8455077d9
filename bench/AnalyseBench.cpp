// The Auto analysis of six seconds of stereo at 48 kHz in its worst case, a
// full bisection (fifteen offline runs of the engine, two passes each). The
// target is under 5 % of the six seconds of listening: 300 ms.
#include "autoreglage/Analyse.h"
#include "tools/audio/DemoMix.h"

#include <benchmark/benchmark.h>

namespace
{
constexpr double rate = 48000.0;
constexpr double listeningSeconds = 6.0;

void fullBisection(benchmark::State& state)
{
    const auto mix = makeDemoMix(rate, listeningSeconds);
    for (auto _ : state)
    {
        auto result = orvelle::autoreglage::analyser(mix, rate, "Mix bus");
        benchmark::DoNotOptimize(result);
    }
}
} // namespace

BENCHMARK(fullBisection)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
