/*
 * Supplies the typefaces for text and draws the popup menus. Both faces are loaded once, at
 * construction, and handed out by font style. For menus the framework first asks for each item's
 * ideal size, then has the background and the items drawn into the space that results, so the
 * measuring and drawing methods share font and margins and must change together.
 */
#include "ui/Look.h"

#include "ui/Fonts.h"

#include <BinaryData.h>

Look::Look()
    : regular (juce::Typeface::createSystemTypefaceFor (BinaryData::PretendardRegular_otf,
                                                        (size_t) BinaryData::PretendardRegular_otfSize)),
      bold (juce::Typeface::createSystemTypefaceFor (BinaryData::PretendardSemiBold_otf,
                                                     (size_t) BinaryData::PretendardSemiBold_otfSize))
{
    // Alpha 0xfe rather than 0xff: only a menu background that is not fully
    // opaque makes the framework give the menu a transparent window, so the
    // rounded corners drawn below show what lies behind the menu.
    setColour (juce::PopupMenu::backgroundColourId, juce::Colour (0xfe1a1b1f));
    setColour (juce::PopupMenu::textColourId, juce::Colour (0xffeceae6));
    setColour (juce::PopupMenu::highlightedBackgroundColourId, juce::Colour (0xff2a2d33));
    setColour (juce::PopupMenu::highlightedTextColourId, juce::Colour (0xffffffff));
}

Look::~Look() = default;

// Only the style decides; the face name asked for is ignored. The style is split into words and
// compared whole, without regard to case: "Bold Italic" gives the bold face, while "SemiBold" is a
// single other word and gives the regular one.
juce::Typeface::Ptr Look::getTypefaceForFont (const juce::Font& font)
{
    juce::StringArray words;
    words.addTokens (font.getTypefaceStyle(), " ", "");
    return words.contains ("Bold", true) ? bold : regular;
}

void Look::drawPopupMenuBackground (juce::Graphics& g, int width, int height)
{
    const juce::Rectangle<float> shape (0.5f, 0.5f, (float) juce::jmax (width - 1, 0), (float) juce::jmax (height - 1, 0));
    // The visible background is this opaque fill; the colour set in the constructor differs from
    // it only in alpha.
    g.setColour (juce::Colour (0xff1a1b1f));
    g.fillRoundedRectangle (shape, 12.0f);
    g.setColour (juce::Colour (0xff33363c));
    g.drawRoundedRectangle (shape, 12.0f, 1.0f);
}

void Look::drawPopupMenuItem (juce::Graphics& g, const juce::Rectangle<int>& area,
                              bool isSeparator, bool isActive, bool isHighlighted, bool,
                              bool, const juce::String& text, const juce::String&,
                              const juce::Drawable*, const juce::Colour* textColour)
{
    if (isSeparator)
    {
        g.setColour (juce::Colour (0xff2a2d32));
        // In the 9 pixel row that getIdealPopupMenuItemSize gives a separator, (9 - 1) / 2 = 4
        // leaves four pixels above the line and four below.
        g.fillRect (area.getX() + 10, area.getY() + (area.getHeight() - 1) / 2, juce::jmax (area.getWidth() - 20, 0), 1);
        return;
    }

    if (isActive && isHighlighted)
    {
        const auto box = area.toFloat();
        g.setColour (juce::Colour (0xff26282d));
        g.fillRoundedRectangle (box.getX() + 1.0f, box.getY() + 1.0f,
                                juce::jmax (box.getWidth() - 2.0f, 0.0f), juce::jmax (box.getHeight() - 2.0f, 0.0f), 8.0f);
    }

    // A disabled item is drawn at 0.4, or 102 of 255, even under the mouse. The alpha replaces
    // whatever alpha a given textColour has.
    const auto alpha = ! isActive ? 0.4f : (isHighlighted ? 1.0f : 0.88f);
    const auto colour = textColour != nullptr ? *textColour : juce::Colour (0xffeceae6);
    g.setColour (colour.withAlpha ((juce::uint8) juce::roundToInt (alpha * 255.0f)));
    g.setFont (makeFont (13.5f, juce::Font::plain));
    g.drawText (text, area.getX() + 14, area.getY(), juce::jmax (area.getWidth() - 24, 0), area.getHeight(),
                juce::Justification::centredLeft, true);
}

juce::Font Look::getPopupMenuFont()
{
    return makeFont (14.0f, juce::Font::plain);
}

void Look::getIdealPopupMenuItemSize (const juce::String& text, bool isSeparator, int,
                                      int& idealWidth, int& idealHeight)
{
    if (isSeparator)
    {
        idealWidth = 50;
        idealHeight = 9;
        return;
    }

    // Measured in the font drawPopupMenuItem draws with. Text 61.2 wide asks for 62 + 44 = 106;
    // drawing takes 24 of that for margins and leaves 82, so the text is not cut short.
    idealWidth = (int) std::ceil (widthOfText (makeFont (13.5f, juce::Font::plain), text)) + 44;
    idealHeight = 36;
}

int Look::getPopupMenuBorderSize()
{
    return 6;
}
