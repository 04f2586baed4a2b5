#include "ui/Fonts.h"

#if JUCE_MAJOR_VERSION >= 8
namespace
{
    // JUCE 8's own default sizes a font by other metrics than JUCE 7 did;
    // the legacy ones keep every height meaning what it meant before.
    juce::Font sizedAsBefore (const juce::FontOptions& options)
    {
        return options.withMetricsKind (juce::TypefaceMetricsKind::legacy);
    }
}

juce::Font makeFont (float height, int styleFlags)
{
    return sizedAsBefore (juce::FontOptions (height, styleFlags));
}

juce::Font makeFont (const juce::Typeface::Ptr& typeface, float height)
{
    return sizedAsBefore (juce::FontOptions (typeface).withHeight (height));
}

float widthOfText (const juce::Font& font, const juce::String& text)
{
    return juce::GlyphArrangement::getStringWidth (font, text);
}
#else
juce::Font makeFont (float height, int styleFlags)
{
    return juce::Font (height, styleFlags);
}

juce::Font makeFont (const juce::Typeface::Ptr& typeface, float height)
{
    return juce::Font (typeface).withHeight (height);
}

float widthOfText (const juce::Font& font, const juce::String& text)
{
    return font.getStringWidthFloat (text);
}
#endif
