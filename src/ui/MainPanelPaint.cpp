/*
 * Draws what lies behind and around the product cards, from back to front: background, sidebar,
 * header, the message for an empty list and the footer. It only reads state: refresh() sets
 * summaryText and each row's visibility, and setStatus() is called as jobs start and end. The
 * positions are fixed pixels with widths clamped at zero, so a very small window gets empty areas,
 * not negative ones.
 */
#include "ui/MainComponent.h"

#include "install/Installed.h"
#include "ui/Fonts.h"
#include "ui/Palette.h"

#include <BinaryData.h>

namespace
{
    /** The path with the home folder written as "~" when it lies there. */
    juce::String homeAsTilde (const juce::File& folder)
    {
        const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
        const auto path = folder.getFullPathName();

        // With a home folder of just "/", every absolute path would lie inside it and be
        // shortened.
        if (home.getFullPathName().length() <= 1)
            return path;

        if (folder == home)
            return "~";

        return folder.isAChildOf (home) ? "~/" + folder.getRelativePathFrom (home) : path;
    }
}

void MainComponent::paint (juce::Graphics& g)
{
    static const auto logo = juce::ImageCache::getFromMemory (BinaryData::logo_png, BinaryData::logo_pngSize);

    const auto W = getWidth(), H = getHeight();
    // Width of the content column: 268 on the left and 36 on the right stay free. At W = 1000 it
    // is 696, from x = 268 to 964.
    const auto w = juce::jmax (W - 304, 0);
    const auto hF = juce::jmin (H, 44);
    const auto top = H - hF;
    const juce::Colour secondary (0xff8f959d), faint (0xb28f959d), divider (0xb22a2d32);

    g.fillAll (juce::Colour (0xff0f0f11));

    g.setGradientFill (juce::ColourGradient (juce::Colour (0x24ffb04a), (float) W - 120.0f, -80.0f,
                                             juce::Colour (0x00ffb04a), (float) W - 120.0f, 460.0f, true));
    g.fillRect (232, 0, juce::jmax (W - 232, 0), H);

    g.setGradientFill (juce::ColourGradient (juce::Colour (0xff0d0d10), 0.0f, 0.0f,
                                             juce::Colour (0xff08080a), 0.0f, (float) H, false));
    g.fillRect (0, 0, juce::jmin (W, 232), H);

    g.setColour (divider);
    g.fillRect (231, 0, 1, H);

    if (logo.isValid())
    {
        // Images are drawn with the current opacity, and the divider colour set above is
        // translucent, so the logo would come out faded without this.
        g.setOpacity (1.0f);
        g.drawImage (logo, { 26.0f, 24.0f, 128.0f, 37.44f },
                     juce::RectanglePlacement::xLeft | juce::RectanglePlacement::yMid);
    }

    g.setColour (secondary);
    g.setFont (makeFont (11.0f, juce::Font::bold));
    g.drawText ("C O N N E C T", 24, 70, 190, 16, juce::Justification::centredLeft, true);
    g.setColour (faint);
    g.drawText ("LIBRARY", 26, 108, 180, 16, juce::Justification::centredLeft, true);

    static const char* const titles[] = { "All plug-ins", "Installed", "Updates" };
    g.setColour (juce::Colour (0xffeceae6));
    g.setFont (makeFont (26.0f, juce::Font::bold));
    // The clamp keeps the index inside the three titles whatever currentTab holds.
    g.drawText (titles[juce::jlimit (0, 2, currentTab)], 268, 30, w, 34, juce::Justification::centredLeft, true);

    g.setColour (secondary);
    g.setFont (makeFont (12.5f, juce::Font::plain));
    // refresh() repaints exactly this rectangle when the summary changes, so the two must be
    // changed together.
    g.drawText (summaryText, 268, 66, juce::jmax (W - 564, 0), 18, juce::Justification::centredLeft, true);

    // Also true when there are no rows at all.
    if (std::none_of (rows.begin(), rows.end(), [] (Row* row) { return row->isVisible(); }))
    {
        g.setFont (makeFont (14.0f, juce::Font::plain));
        g.drawText (currentTab == 2 ? "Everything is up to date." : "Nothing installed yet. Pick one under All plug-ins.",
                    viewport.getBounds(), juce::Justification::centred, true);
    }

    g.setColour (divider);
    g.fillRect (232, top, juce::jmax (W - 232, 0), 1);

    // The install path gets its space first, up to 330, and the status text gets what remains.
    // With w = 696 that leaves r = 366; with w = 330 or less it leaves nothing.
    const auto a = juce::jmin (w, 330);
    g.setColour (faint);
    g.drawText ("Installs to " + homeAsTilde (Installed::vst3Dir()),
                268 + w - a, top, a, hF, juce::Justification::centredRight, true);

    // The window's own view of the job: from the start of a product's install
    // until its result is shown.
    g.setColour (statusIsError ? C::red : installingId.isNotEmpty() ? C::amber : C::green);
    // An error outranks a running install in the choice of colour.
    g.fillEllipse (268.0f, (float) (top + hF / 2 - 3), 6.0f, 6.0f);

    const auto r = w - a, gap = juce::jmin (r, 14);
    g.setColour (statusIsError ? C::red : secondary);
    g.drawFittedText (statusText.isEmpty() ? juce::String ("Ready") : statusText,
                      268 + gap, top, r - gap, hF, juce::Justification::centredLeft, 1);
}
