#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace orvelle::theme
{
// A look-and-feel whose rotary sliders draw nothing, so that a control can
// paint its own knob over a slider that still takes the mouse.
class SansDessin : public juce::LookAndFeel_V4
{
public:
    void drawRotarySlider(juce::Graphics&, int x, int y, int width, int height, float sliderPosProportional,
                          float rotaryStartAngle, float rotaryEndAngle, juce::Slider&) override;
};

// One instance for the whole module; it outlives every window.
extern SansDessin sansDessin;
} // namespace orvelle::theme
