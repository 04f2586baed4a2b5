#pragma once

#include <juce_graphics/juce_graphics.h>

// The application's mark, a "Z" drawn as a signal path on an amber rounded
// square, scaled to fill a square area: the left part of the logo, and on its
// own the desktop icon.
void drawMark (juce::Graphics& g, juce::Rectangle<float> area);

/** The rounded square's corner radius, as a share of its side. */
constexpr float markCornerShare = 40.0f / 180.0f;
