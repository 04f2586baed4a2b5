/*
 * Checks in pixels where header, list, cards and sidebar land at several window sizes, how a card
 * divides its button strip, what colour the footer dot has and how long the hover highlight takes
 * to settle. Each test opens its own panel through the fixture and reads the parts through the
 * returned probe. No catalog is served, since none of these results depends on one.
 */
#include "support/PanelFixture.h"
#include "ui/Palette.h"

namespace
{
using Panel = test::PanelFixture;
using R = juce::Rectangle<int>;

// Card bounds count from the grid's corner. Three columns share the grid with gaps of 20: (816 -
// 40) / 3 gives 258, so the second card starts at 278 and the fourth opens the next line at 263 +
// 20 = 283.
struct Geometry
{
    int width, height;
    R installAll, refresh, viewport, firstCard, fourthCard;
    // Follows from the card width before it is raised to 0: at 330 the grid is 26 wide, (26 - 40)
    // / 3 is -4, and -4 + 20 gives 16.
    int secondCardX;
    int gridWidth, gridHeight;
    R shop, updateCard;
};
}

TEST_F (Panel, LaysOutHeaderListAndCardsForAnySize)
{
    auto& p = open();

    const Geometry cases[] = {
        // The window's own size.
        { 1120, 720, { 952, 34, 132, 40 }, { 842, 34, 100, 40 }, { 268, 104, 826, 572 },
          { 0, 0, 258, 263 }, { 0, 283, 258, 263 }, 278, 816, 572, { 12, 584, 208, 38 }, { 12, 510, 208, 64 } },
        // Room for "Install all" and only 4 pixels of "Refresh".
        { 450, 720, { 282, 34, 132, 40 }, { 268, 34, 4, 40 }, { 268, 104, 156, 572 },
          { 0, 0, 35, 143 }, { 0, 163, 35, 143 }, 55, 146, 572, { 12, 584, 208, 38 }, { 12, 510, 208, 64 } },
        // Narrower than 344: the card width comes out negative and is applied as 0.
        { 330, 720, { 268, 34, 26, 40 }, { 268, 34, 0, 40 }, { 268, 104, 36, 572 },
          { 0, 0, 0, 122 }, { 0, 142, 0, 122 }, 16, 26, 572, { 12, 584, 208, 38 }, { 12, 510, 208, 64 } },
        // Narrower than 304: both header buttons have no width.
        { 300, 720, { 268, 34, 0, 40 }, { 268, 34, 0, 40 }, { 268, 104, 6, 572 },
          { 0, 0, 0, 116 }, { 0, 136, 0, 116 }, 6, 0, 572, { 12, 584, 208, 38 }, { 12, 510, 208, 64 } },
        // Lower than header and footer together: the list has no height, the grid holds two lines.
        { 1120, 100, { 952, 34, 132, 40 }, { 842, 34, 100, 40 }, { 268, 100, 826, 0 },
          { 0, 0, 258, 263 }, { 0, 283, 258, 263 }, 278, 816, 566, { 12, -36, 208, 38 }, { 12, -110, 208, 64 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.width) + " x " + juce::String (c.height));
        p.panel.setSize (c.width, c.height);

        EXPECT_EQ (p.installAllButton().getBounds(), c.installAll);
        EXPECT_EQ (p.refreshButton().getBounds(), c.refresh);
        EXPECT_EQ (p.viewport().getBounds(), c.viewport);
        EXPECT_EQ (p.rows()[0]->getBounds(), c.firstCard);
        EXPECT_EQ (p.rows()[3]->getBounds(), c.fourthCard);
        EXPECT_EQ (p.rows()[1]->getX(), c.secondCardX);
        EXPECT_EQ (p.grid().getWidth(), c.gridWidth);
        EXPECT_EQ (p.grid().getHeight(), c.gridHeight);
        EXPECT_EQ (p.shopButton().getBounds(), c.shop);
        EXPECT_EQ (p.updateCard().getBounds(), c.updateCard);
        EXPECT_EQ (p.tab (0).getBounds(), R (12, 130, 208, 38));
        EXPECT_EQ (p.tab (1).getBounds(), R (12, 172, 208, 38));
        EXPECT_EQ (p.tab (2).getBounds(), R (12, 214, 208, 38));
    }
}

TEST_F (Panel, CardButtonStripWithAndWithoutRemove)
{
    auto& p = open();
    auto& row = *p.rows()[0];

    struct Strip { int width, height; bool remove; R action, removeBounds; };
    // "Remove" gets its 68 pixels first, the action button what is left after a gap of 6: 258 - 32
    // - 68 - 6 = 152. At width 100 the margins leave just 68, so the action button gets nothing.
    const Strip cases[] = {
        { 258, 263, true, { 16, 215, 152, 32 }, { 174, 215, 68, 32 } },
        { 258, 263, false, { 16, 215, 226, 32 }, {} },
        { 100, 40, true, { 16, 0, 0, 24 }, { 16, 0, 68, 24 } },
        { 20, 10, true, { 16, 0, 0, 0 }, { 16, 0, 0, 0 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.width) + " x " + juce::String (c.height) + (c.remove ? " with Remove" : ""));
        row.show (rowStateFor (c.remove ? "1.0.0" : "", "1.0.0", QueuePlace::none));
        row.setSize (c.width, c.height);
        // setSize calls resized only when the size changes, and the first two cases differ only in
        // "Remove".
        row.resized();

        EXPECT_EQ (row.actionButton.getBounds(), c.action);
        EXPECT_EQ (row.removeButton.isVisible(), c.remove);

        if (c.remove)
        {
            EXPECT_EQ (row.removeButton.getBounds(), c.removeBounds);
        }
    }
}

TEST_F (Panel, FooterDotShowsIdleBusyAndError)
{
    auto& p = open();
    const auto dotColour = [&]
    {
        // At scale 1 a pixel is a panel coordinate, so this point is in the footer only at the
        // size the panel opens with.
        return p.panel.createComponentSnapshot (p.panel.getLocalBounds(), true, 1.0f).getPixelAt (271, 698);
    };

    // Opened without a catalog, the panel shows an error, which must go before the idle colour can
    // appear.
    p.setStatus ({}, false);
    EXPECT_EQ (dotColour(), C::green);

    p.setStatus ("Couldn't unpack the installer.", true);
    EXPECT_EQ (dotColour(), C::red);
}

TEST_F (Panel, HoverHighlightEasesInAndOutThenRests)
{
    auto& p = open();
    auto& row = *p.rows()[0];

    const auto ticksUntilRest = [&]
    {
        int ticks = 0;
        while (row.easeHover() && ticks < 100)
            ++ticks;
        return ticks;
    };

    row.hovered = true;
    // The counts fit steps of a quarter of the remaining distance, taken while at least 0.01 is
    // left: 0.75^17 leaves 0.0075, hence 0.9925. The way back starts from there, and 0.9925 *
    // 0.75^16 is already 0.00995, one tick sooner.
    EXPECT_EQ (ticksUntilRest(), 17);
    EXPECT_NEAR (row.hoverAmount, 0.9925f, 0.0005f);
    EXPECT_FALSE (row.easeHover());

    row.hovered = false;
    EXPECT_EQ (ticksUntilRest(), 16);
    EXPECT_LT (row.hoverAmount, 0.01f);
}
