#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The application's look: every font in the embedded Pretendard faces, and
    dark rounded popup menus. It must be the desktop's default look for as long
    as anything draws text, since fonts are asked for by height and style only. */
class Look : public juce::LookAndFeel_V4
{
public:
    Look();
    ~Look() override;

    juce::Typeface::Ptr getTypefaceForFont (const juce::Font& font) override;

    void drawPopupMenuBackground (juce::Graphics& g, int width, int height) override;
    void drawPopupMenuItem (juce::Graphics& g, const juce::Rectangle<int>& area,
                            bool isSeparator, bool isActive, bool isHighlighted, bool isTicked,
                            bool hasSubMenu, const juce::String& text, const juce::String& shortcutKeyText,
                            const juce::Drawable* icon, const juce::Colour* textColour) override;
    juce::Font getPopupMenuFont() override;
    void getIdealPopupMenuItemSize (const juce::String& text, bool isSeparator, int standardMenuItemHeight,
                                    int& idealWidth, int& idealHeight) override;
    int getPopupMenuBorderSize() override;

private:
    juce::Typeface::Ptr regular, bold;

    JUCE_DECLARE_NON_COPYABLE (Look)
};
