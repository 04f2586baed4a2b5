#pragma once

#include <juce_graphics/juce_graphics.h>

/** Fonts are made and measured here, in the way the JUCE version the build
    uses offers (JUCE 8 deprecates JUCE 7's constructors and measuring), and
    sized by the same metrics in both, so that the layout stays the same. */

/** A font at a height in pixels, in a style of juce::Font::FontStyleFlags; the
    look chooses its face. */
juce::Font makeFont (float height, int styleFlags);

/** A font of a given typeface at a height in pixels. */
juce::Font makeFont (const juce::Typeface::Ptr& typeface, float height);

/** The width of one line of text as it is drawn in a font. */
float widthOfText (const juce::Font& font, const juce::String& text);
