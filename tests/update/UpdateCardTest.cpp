#include "support/Pictures.h"
#include "ui/Look.h"
#include "update/UpdateCard.h"

#include <gtest/gtest.h>

namespace
{
// The card drawn off screen with the application's look.
struct Card : ::testing::Test
{
    Look look;
    SelfUpdate state;
    UpdateCard card;
    int clicks = 0;

    void SetUp() override
    {
        juce::Desktop::getInstance().setDefaultLookAndFeel (&look);
        card.update = &state;
        card.onClick = [this] { ++clicks; };
        state.manifest = juce::JSON::parse (R"({"linux": {"url": "http://x/a.zip", "version": "0.2.0", "sha256": ")"
                                            + juce::String::repeatedString ("a", 64) + R"("}})");
    }

    void TearDown() override { juce::Desktop::getInstance().setDefaultLookAndFeel (nullptr); }

    juce::Image draw (int w, int h)
    {
        card.setSize (w, h);
        return card.createComponentSnapshot (card.getLocalBounds(), true, 1.0f);
    }

    void click (juce::Point<float> at)
    {
        auto source = juce::Desktop::getInstance().getMainMouseSource();
        card.mouseUp (juce::MouseEvent (source, at, {}, 1.0f, 0, 0, 0, 0, &card, &card, juce::Time::getCurrentTime(),
                                        at, juce::Time::getCurrentTime(), 1, false));
    }
};
}

TEST_F (Card, ThreeStatesAndEdgeSizesLookAsDrawnBefore)
{
    // One picture of every case, one under another, on the window's colour.
    juce::Image sheet (juce::Image::ARGB, 240, 6 * 80, true);
    juce::Graphics g (sheet);
    g.fillAll (juce::Colour (0xff0d0d10));
    int row = 0;
    const auto put = [&] (const juce::Image& image) { g.drawImageAt (image, 8, 8 + 80 * row++); };

    put (draw (208, 64));                 // offered

    state.progress = 0.42;
    put (draw (208, 64));                 // running
    state.progress = 0.0;
    put (draw (208, 64));                 // running, no length known

    state.progress = -1.0;
    state.error = "Couldn't download the update (0).";
    put (draw (208, 64));                 // failed

    state.error.clear();
    state.manifest = juce::JSON::parse (R"({"linux": {"url": "u", "version": "0.2.0.20240611120000.999999", "sha256": ""}})");
    put (draw (208, 64));                 // a long version, cut and partly under the pill

    put (draw (24, 16));                  // too small for any text: shape and pill only

    EXPECT_TRUE (test::matchesReference (sheet, "update/reference/update-card.png"));
}

TEST_F (Card, AClickAnywhereStartsTheUpdateButNotWhileItRuns)
{
    draw (208, 64);

    click ({ 20.0f, 20.0f });
    EXPECT_EQ (clicks, 1);

    click ({ 208.0f, 20.0f });            // released outside, past the right edge
    EXPECT_EQ (clicks, 1);

    state.progress = 0.5;
    click ({ 20.0f, 20.0f });
    EXPECT_EQ (clicks, 1);

    state.progress = -1.0;
    state.error = "The update file was damaged. Try again.";
    click ({ 160.0f, 30.0f });            // on the "Retry" pill
    EXPECT_EQ (clicks, 2);

    card.update = nullptr;
    click ({ 20.0f, 20.0f });
    EXPECT_EQ (clicks, 2);
}
