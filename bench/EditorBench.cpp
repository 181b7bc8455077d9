// Cost of opening the window (its faceplate included), of the aging pass alone
// and of one repaint of the meters, as the 33 ms tick asks for.
#include "editor/Cadran.h"
#include "editor/Facade.h"
#include "editor/QuilloraEditor.h"
#include "plugin/QuilloraProcessor.h"

#include <benchmark/benchmark.h>

namespace
{
const std::array<juce::Point<float>, 7> centres { { { 149, 284 }, { 349, 284 }, { 538, 116 }, { 686, 116 },
                                                   { 834, 116 }, { 538, 284 }, { 686, 284 } } };

// With painted=1, the window's first paint at display scale 1 too: what opening shows.
void openEditor(benchmark::State& state)
{
    const bool painted = state.range(0) != 0;
    QuilloraProcessor processor;
    juce::Image image(juce::Image::ARGB, 980, 503, true);
    for (auto _ : state)
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor(processor.createEditor());
        if (painted)
        {
            juce::Graphics g(image);
            editor->paintEntireComponent(g, false);
        }
        benchmark::DoNotOptimize(editor.get());
    }
}

void agingPass(benchmark::State& state)
{
    const auto mode = static_cast<Vieillissement>(state.range(0));
    PlanFacade plan;
    plan.largeur = 948.0f;
    plan.hauteur = 349.0f;
    plan.fond = imageFond();
    plan.centres = centres;
    const auto plate = rendreFacade(plan, Vieillissement::aucun);
    juce::Image print(juce::Image::ARGB, plate.getWidth(), plate.getHeight(), true);
    {
        juce::Graphics g(print);
        g.setColour(juce::Colour(0xFFECE6DA));
        g.fillRect(0, 0, plate.getWidth(), 120); // a band of ink, about a sixth of the plate
    }
    const Usure wear(plan.largeur, plan.hauteur, plan.centres);
    for (auto _ : state)
    {
        state.PauseTiming();
        auto image = plate.createCopy();
        state.ResumeTiming();
        vieillir(image, print, wear, mode);
        benchmark::DoNotOptimize(image.getPixelData());
    }
}

// The window's images are cached at the display's scale: at scale 1 and 2 alike they are copied.
void paintMeters(benchmark::State& state)
{
    constexpr float fromDb = 4.0f, toDb = 4.1f; // a frame of a needle in motion
    const auto scale = static_cast<int>(state.range(0));
    QuilloraProcessor processor;
    std::unique_ptr<QuilloraEditor> editor(dynamic_cast<QuilloraEditor*>(processor.createEditor()));
    juce::RectangleList<int> area;
    for (const auto& meter : { editor->zoneCadranGauche, editor->zoneCadranDroit })
        area.add(zoneAiguille(meter.toFloat(), fromDb).getUnion(zoneAiguille(meter.toFloat(), toDb)));
    editor->aiguilleDb = toDb;
    juce::Image image(juce::Image::ARGB, editor->getWidth() * scale, editor->getHeight() * scale, true);
    for (auto _ : state)
    {
        // What the tick repaints: the editor's paint clipped to the needles' old and new places.
        juce::Graphics g(image);
        g.addTransform(juce::AffineTransform::scale(static_cast<float>(scale)));
        g.reduceClipRegion(area);
        editor->paint(g);
        benchmark::DoNotOptimize(image.getPixelData());
    }
}
} // namespace

BENCHMARK(openEditor)->ArgName("painted")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime()->MinTime(2.0);
BENCHMARK(agingPass)
    ->Arg(static_cast<int>(Vieillissement::simple))
    ->Arg(static_cast<int>(Vieillissement::parallele))
    ->ArgName("mode")
    ->MeasureProcessCPUTime() // the parallel pass's helpers count too
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(paintMeters)->ArgName("scale")->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv)
{
    const juce::ScopedJuceInitialiser_GUI juceRuntime;
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
