/*
 * Renders block measurements as an image of two stacked panels, levels above and gain change
 * below, and saves images as PNG. drawGainPlot derives the time and gain ranges from the data and
 * builds one Axes per panel, which maps seconds and decibels to pixels. For each panel the frame
 * is drawn first, then the curves, then the legend, so the curves lie over the grid.
 */
#include "tools/audio/GainPlot.h"

#include <cmath>

namespace
{
constexpr int width = 1400;
constexpr int height = 760;
constexpr float marginLeft = 90.0f, marginRight = 30.0f, marginTop = 60.0f, marginBottom = 60.0f, gap = 70.0f;
constexpr double levelFloorDb = -60.0;

const juce::Colour background { 0xffffffff };
const juce::Colour ink { 0xff202124 };
const juce::Colour grid { 0xffe3e3e3 };
const juce::Colour inputColour { 0xff9aa0a6 };
const juce::Colour outputColour { 0xff1a73e8 };
const juce::Colour gainColour { 0xffd93025 };

// A step of 1, 2 or 5 times a power of ten giving about `count` ticks over `span`.
double niceStep(double span, int count)
{
    const double raw = span / count;
    const double power = std::pow(10.0, std::floor(std::log10(raw)));
    for (double factor : { 1.0, 2.0, 5.0 })
        if (raw <= factor * power)
            return factor * power;
    // Reached when raw lies above 5 times the power: 0.7 has power 0.1 and rounds up to 1.
    return 10.0 * power;
}

// Maps values to pixels within one panel. x1 must differ from x0 and y1 from y0, as both mappings
// divide by the difference.
struct Axes
{
    juce::Rectangle<float> area;
    double x0, x1, y0, y1;

    float x(double value) const { return area.getX() + static_cast<float>((value - x0) / (x1 - x0)) * area.getWidth(); }
    float y(double value) const
    {
        // Clamping keeps a curve inside its panel: a silent block at -150 dB runs along the bottom
        // edge of the level panel. Pixel rows grow downwards, hence the subtraction from the
        // bottom below.
        const double clamped = juce::jlimit(y0, y1, value);
        return area.getBottom() - static_cast<float>((clamped - y0) / (y1 - y0)) * area.getHeight();
    }
};

void drawFrame(juce::Graphics& g, const Axes& axes, const juce::String& xLabel, const juce::String& yLabel)
{
    g.setFont(15.0f);
    const double yStep = niceStep(axes.y1 - axes.y0, 6);
    // Starts at the first multiple of the step inside the range, so labels fall on round values.
    // The small tolerance keeps the last tick when repeated addition lands just above y1.
    for (double v = std::ceil(axes.y0 / yStep) * yStep; v <= axes.y1 + 1e-9; v += yStep)
    {
        g.setColour(grid);
        g.drawHorizontalLine(juce::roundToInt(axes.y(v)), axes.area.getX(), axes.area.getRight());
        g.setColour(ink);
        g.drawText(juce::String(v, yStep < 1.0 ? 1 : 0), juce::Rectangle<float>(0.0f, axes.y(v) - 9.0f, marginLeft - 10.0f, 18.0f),
                   juce::Justification::centredRight);
    }
    const double xStep = niceStep(axes.x1 - axes.x0, 10);
    // Ticks start at 0 because both panels begin their time axis there.
    for (double v = 0.0; v <= axes.x1 + 1e-9; v += xStep)
    {
        g.setColour(grid);
        g.drawVerticalLine(juce::roundToInt(axes.x(v)), axes.area.getY(), axes.area.getBottom());
        g.setColour(ink);
        g.drawText(juce::String(v, xStep < 1.0 ? 1 : 0), juce::Rectangle<float>(axes.x(v) - 30.0f, axes.area.getBottom() + 4.0f, 60.0f, 18.0f),
                   juce::Justification::centred);
    }
    g.setColour(ink);
    g.drawRect(axes.area, 1.0f);
    g.drawText(xLabel, juce::Rectangle<float>(axes.area.getX(), axes.area.getBottom() + 22.0f, axes.area.getWidth(), 20.0f),
               juce::Justification::centred);

    // Restores the unrotated drawing state on return; without it, the curves and legend drawn next
    // would be turned as well.
    juce::Graphics::ScopedSaveState state(g);
    const auto centre = juce::Point<float>(18.0f, axes.area.getCentreY());
    // A quarter turn anticlockwise about the label's centre, so the 300 by 20 box laid out below
    // ends up upright in the left margin.
    g.addTransform(juce::AffineTransform::rotation(-juce::MathConstants<float>::halfPi, centre.x, centre.y));
    g.drawText(yLabel, juce::Rectangle<float>(centre.x - 150.0f, centre.y - 10.0f, 300.0f, 20.0f), juce::Justification::centred);
}

// The member pointer chooses which measurement to plot, so one function serves all three curves.
// Meters must be in time order, as points are joined in sequence.
void drawSeries(juce::Graphics& g, const Axes& axes, const std::vector<BlockMeter>& meters, double BlockMeter::*field,
                juce::Colour colour)
{
    juce::Path path;
    for (size_t i = 0; i < meters.size(); ++i)
    {
        const juce::Point<float> point(axes.x(meters[i].timeSeconds), axes.y(meters[i].*field));
        if (i == 0)
            path.startNewSubPath(point);
        else
            path.lineTo(point);
    }
    g.setColour(colour);
    g.strokePath(path, juce::PathStrokeType(1.5f));
}

void drawLegend(juce::Graphics& g, juce::Point<float> at, const std::vector<std::pair<juce::String, juce::Colour>>& entries)
{
    g.setFont(15.0f);
    for (const auto& [label, colour] : entries)
    {
        g.setColour(colour);
        g.fillRect(at.x, at.y + 7.0f, 24.0f, 3.0f);
        g.setColour(ink);
        g.drawText(label, juce::Rectangle<float>(at.x + 30.0f, at.y, 200.0f, 18.0f), juce::Justification::centredLeft);
        // at is a copy, so moving it to the next entry leaves the caller's point alone.
        at.x += 200.0f;
    }
}
} // namespace

juce::Image drawGainPlot(const std::vector<BlockMeter>& meters, const juce::String& title)
{
    juce::Image image(juce::Image::RGB, width, height, true);
    juce::Graphics g(image);
    g.fillAll(background);

    // The time axis ends at the start of the last block. The lower limit avoids a zero-length axis
    // when the only block starts at 0.
    const double duration = meters.empty() ? 1.0 : std::max(1e-3, meters.back().timeSeconds);
    // Starting from -1 and 1 keeps 0 dB within the panel and the span at 2 dB or more, even with
    // no meters.
    double lowestGain = -1.0, highestGain = 1.0;
    for (const auto& m : meters)
    {
        lowestGain = std::min(lowestGain, m.gainChangeDb);
        highestGain = std::max(highestGain, m.gainChangeDb);
    }
    const double gainStep = niceStep(highestGain - lowestGain, 5);

    const float plotWidth = width - marginLeft - marginRight;
    // Two equal panels share what the margins and the gap leave: (760 - 60 - 60 - 70) / 2 = 285
    // pixels each.
    const float panelHeight = (height - marginTop - marginBottom - gap) / 2.0f;
    const Axes levels { { marginLeft, marginTop, plotWidth, panelHeight }, 0.0, duration, levelFloorDb, 0.0 };
    // The gain limits are rounded outwards to whole steps: -7.3 to 1 dB with a step of 2 becomes
    // -8 to 2.
    const Axes gains { { marginLeft, marginTop + panelHeight + gap, plotWidth, panelHeight },
                       0.0,
                       duration,
                       std::floor(lowestGain / gainStep) * gainStep,
                       std::ceil(highestGain / gainStep) * gainStep };

    g.setColour(ink);
    g.setFont(juce::Font(20.0f, juce::Font::bold));
    g.drawText(title, juce::Rectangle<float>(marginLeft, 12.0f, plotWidth, 28.0f), juce::Justification::centredLeft);

    drawFrame(g, levels, "time (s)", "block peak level (dBFS)");
    drawSeries(g, levels, meters, &BlockMeter::inputPeakDb, inputColour);
    drawSeries(g, levels, meters, &BlockMeter::outputPeakDb, outputColour);
    // Two entries of 200 pixels each fit in the 420 reserved at the right end of the plot.
    drawLegend(g, { marginLeft + plotWidth - 420.0f, marginTop - 24.0f }, { { "input", inputColour }, { "output", outputColour } });

    drawFrame(g, gains, "time (s)", "gain change (dB)");
    g.setColour(ink.withAlpha(0.5f));
    // Marks no gain change, and is drawn before the curve so that the curve stays on top.
    g.drawHorizontalLine(juce::roundToInt(gains.y(0.0)), gains.area.getX(), gains.area.getRight());
    drawSeries(g, gains, meters, &BlockMeter::gainChangeDb, gainColour);
    drawLegend(g, { marginLeft + plotWidth - 420.0f, gains.area.getY() - 24.0f }, { { "gain change", gainColour } });
    return image;
}

bool writePng(const juce::File& file, const juce::Image& image, juce::String& error)
{
    // A FileOutputStream on an existing file starts at its end, so an old image must be removed
    // before the stream opens.
    file.deleteFile();
    juce::FileOutputStream stream(file);
    juce::PNGImageFormat png;
    if (! stream.openedOk() || ! png.writeImageToStream(image, stream))
    {
        error = "cannot write " + file.getFullPathName();
        return false;
    }
    return true;
}
