#pragma once

#include <juce_graphics/juce_graphics.h>

/** The cover image of the product with this id, or an invalid image when none is embedded. */
juce::Image artFor (const juce::String& id);
