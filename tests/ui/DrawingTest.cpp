#include "ui/Btn.h"
#include "ui/Fonts.h"
#include "ui/Look.h"

#include <BinaryData.h>

#include <gtest/gtest.h>

namespace
{
// The look as the application installs it: the desktop default while anything draws.
struct Drawing : ::testing::Test
{
    Look look;

    void SetUp() override    { juce::Desktop::getInstance().setDefaultLookAndFeel (&look); }
    void TearDown() override { juce::Desktop::getInstance().setDefaultLookAndFeel (nullptr); }

    static juce::Image paint (juce::Button& button, int w, int h)
    {
        button.setSize (w, h);
        juce::Image image (juce::Image::ARGB, w, h, true);
        juce::Graphics g (image);
        button.paintEntireComponent (g, false);
        return image;
    }
};
}

TEST_F (Drawing, BoldStylesUseTheSemiBoldFaceAndEverythingElseTheRegularOne)
{
    const auto bold = makeFont (14.0f, juce::Font::bold), boldItalic = makeFont (14.0f, juce::Font::bold | juce::Font::italic),
               italic = makeFont (14.0f, juce::Font::italic), plain = makeFont (14.0f, juce::Font::plain);

    const auto boldFace = look.getTypefaceForFont (bold);
    EXPECT_EQ (look.getTypefaceForFont (boldItalic), boldFace);
    EXPECT_NE (look.getTypefaceForFont (italic), boldFace);
    EXPECT_EQ (look.getTypefaceForFont (italic), look.getTypefaceForFont (plain));
    EXPECT_EQ (boldFace->getStyle(), juce::Typeface::createSystemTypefaceFor (BinaryData::PretendardSemiBold_otf,
                                                                              (size_t) BinaryData::PretendardSemiBold_otfSize)->getStyle());
    EXPECT_NE (boldFace->getStyle(), look.getTypefaceForFont (plain)->getStyle());
}

TEST_F (Drawing, MenuItemsFitTheirTextAndTheMenuIsDarkAndRounded)
{
    // An item is wide enough for its text in the menu's own font, whatever the text.
    for (const juce::String text : { "Remove", "Reinstall everything that was installed before" })
    {
        int w = 0, h = 0;
        look.getIdealPopupMenuItemSize (text, false, 20, w, h);
        EXPECT_GE ((float) w, widthOfText (look.getPopupMenuFont(), text)) << text;
        EXPECT_GE ((float) h, look.getPopupMenuFont().getHeight()) << text;
    }

    int itemW = 0, itemH = 0, lineW = 0, lineH = 0;
    look.getIdealPopupMenuItemSize ("Remove", false, 20, itemW, itemH);
    look.getIdealPopupMenuItemSize ("Remove", true, 20, lineW, lineH);
    EXPECT_LT (lineH, itemH) << "a separator is thinner than an item";

    // The background: the window's dark menu colour inside, rounded corners left clear.
    juce::Image image (juce::Image::ARGB, 200, 120, true);
    {
        juce::Graphics g (image);
        look.drawPopupMenuBackground (g, 200, 120);
    }
    EXPECT_EQ (image.getPixelAt (100, 60), juce::Colour (0xff1a1b1f));
    EXPECT_EQ (image.getPixelAt (0, 0).getAlpha(), 0);
}

TEST_F (Drawing, DisabledPrimaryPillFadesButItsTextDoesNot)
{
    Btn button (0);
    button.setButtonText ("Install");

    const auto enabled = paint (button, 120, 32);
    button.setEnabled (false);
    const auto disabled = paint (button, 120, 32);

    // A point of the pill clear of the text.
    EXPECT_EQ (enabled.getPixelAt (8, 16).getAlpha(), 0xff);
    EXPECT_EQ (disabled.getPixelAt (8, 16).getAlpha(), 0x66);

    // Somewhere the dark label is drawn at full strength in both.
    const auto darkestAlphaOfText = [] (const juce::Image& image)
    {
        float darkest = 1.0f;
        for (int x = 30; x < 90; ++x)
            for (int y = 8; y < 24; ++y)
                darkest = juce::jmin (darkest, image.getPixelAt (x, y).getBrightness());
        return darkest;
    };
    EXPECT_LT (darkestAlphaOfText (enabled), 0.2f);
    EXPECT_LT (darkestAlphaOfText (disabled), 0.2f);
}

TEST_F (Drawing, TabBadgeIsAmberOnlyWithTheAccent)
{
    Btn tab (4);
    tab.setButtonText ("Updates");
    tab.iconIndex = 2;

    const auto badgeCentre = [&]
    {
        // The badge's right edge sits 10.5 px inside the tab; its left part is clear of the digit.
        return paint (tab, 208, 38).getPixelAt (208 - 10 - 20, 19);
    };

    EXPECT_EQ (badgeCentre(), juce::Colour (0x00000000));

    tab.countText = "0";
    EXPECT_EQ (badgeCentre(), juce::Colour (0xff26282d));

    tab.accent = true;
    const auto amber = badgeCentre();
    EXPECT_EQ (amber.getAlpha(), 0x33);
    EXPECT_GT (amber.getRed(), amber.getBlue() + 100);
}
