#include "ui/FocusRing.h"

void drawFocusRing (juce::Graphics& g, juce::Rectangle<float> shape, float radius)
{
    // Inside the control's bounds, so no neighbour's drawing covers it.
    const auto ring = shape.reduced (1.0f);
    g.setColour (juce::Colour (0xffffb04a));
    g.drawRoundedRectangle (ring, juce::jmax (radius - 1.0f, 0.0f), 2.0f);
}
