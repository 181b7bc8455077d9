/*
 * Supplies the empty knob painting and the one shared look-and-feel instance.
 */
#include "theme/SansDessin.h"

namespace orvelle::theme
{
void SansDessin::drawRotarySlider(juce::Graphics&, int, int, int, int, float, float, float, juce::Slider&) {}

SansDessin sansDessin;
} // namespace orvelle::theme
