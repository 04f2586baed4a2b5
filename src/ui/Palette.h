#pragma once

#include <juce_graphics/juce_graphics.h>

/** The status colours: busy, idle and error. */
namespace C
{
    inline const juce::Colour amber { 0xffffb04a };
    inline const juce::Colour green { 0xff4ade80 };
    inline const juce::Colour red   { 0xffff8a80 };
}
