#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The ring around the control that has the keyboard focus, in the window's
    own colours: `shape` is the control's outline, `radius` its corners. */
void drawFocusRing (juce::Graphics& g, juce::Rectangle<float> shape, float radius);
