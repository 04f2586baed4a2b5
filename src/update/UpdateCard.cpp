/*
 * Draws the update card and turns mouse, keyboard and screen reader presses into one action. All
 * three go through click(), which alone decides whether onClick may run. The card keeps no state
 * of its own: describe() and paint() read the SelfUpdate behind `update` afresh, with a running
 * update ranking above an earlier failure and a failure above a plain offer. Whoever changes that
 * state must therefore repaint the card.
 */
#include "update/UpdateCard.h"

#include "ui/FocusRing.h"
#include "ui/Fonts.h"

namespace
{
    class CardAccessibility : public juce::AccessibilityHandler
    {
    public:
        explicit CardAccessibility (UpdateCard& c)
            : juce::AccessibilityHandler (c, juce::AccessibilityRole::button,
                                          juce::AccessibilityActions().addAction (juce::AccessibilityActionType::press,
                                                                                  [&c] { c.click(); })),
              card (c)
        {
        }

        // Asked for on demand, so the title follows the download without being stored here.
        juce::String getTitle() const override { return card.describe(); }

    private:
        UpdateCard& card;
    };
}

UpdateCard::UpdateCard()
{
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
    setWantsKeyboardFocus (true);
    // A mouse click leaves the focus where it was; the ring in paint() appears for focus gained in
    // other ways.
    setMouseClickGrabsKeyboardFocus (false);
}

UpdateCard::~UpdateCard() = default;

// paint() asks for the hover state itself, so entering and leaving need no more than a repaint.
void UpdateCard::mouseEnter (const juce::MouseEvent&) { repaint(); }
void UpdateCard::mouseExit (const juce::MouseEvent&)  { repaint(); }

void UpdateCard::click()
{
    // Negative progress means idle. A press during a download is dropped here, whichever way it
    // came in.
    if (update != nullptr && update->progress < 0.0 && onClick)
        onClick();
}

juce::String UpdateCard::describe() const
{
    if (update == nullptr)
        return {};

    // A progress of 0.42 reads as "42 percent".
    if (update->progress >= 0.0)
        return "Downloading update, " + juce::String (juce::roundToInt (update->progress * 100.0)) + " percent";

    if (update->error.isNotEmpty())
        return "Update failed. Try again";

    return "Update to Zuviver " + update->latestVersion();
}

void UpdateCard::mouseUp (const juce::MouseEvent& event)
{
    const auto at = event.getPosition();

    // A press that is dragged off the card and released outside does not count as a click.
    if (at.x >= 0 && at.y >= 0 && at.x < getWidth() && at.y < getHeight())
        click();
}

bool UpdateCard::keyPressed (const juce::KeyPress& key)
{
    if (key == juce::KeyPress::returnKey || key == juce::KeyPress::spaceKey)
    {
        click();
        // True marks the key as used, even when click() dropped the press, so it is not passed on
        // to the parent.
        return true;
    }

    return false;
}

void UpdateCard::focusGained (FocusChangeType) { repaint(); }
void UpdateCard::focusLost (FocusChangeType)   { repaint(); }

std::unique_ptr<juce::AccessibilityHandler> UpdateCard::createAccessibilityHandler()
{
    return std::make_unique<CardAccessibility> (*this);
}

void UpdateCard::paint (juce::Graphics& g)
{
    const auto W = getWidth(), H = getHeight();
    const auto hovered = isMouseOver (true);
    // The half pixel inset centres the one pixel outline on whole pixels, which keeps it sharp.
    const juce::Rectangle<float> shape (0.5f, 0.5f, (float) juce::jmax (W - 1, 0), (float) juce::jmax (H - 1, 0));

    g.setColour (juce::Colour (hovered ? 0xff1f1c17 : 0xff19171a));
    g.fillRoundedRectangle (shape, 12.0f);
    g.setColour (juce::Colour (0x55ffb04a));
    g.drawRoundedRectangle (shape, 12.0f, 1.0f);

    if (hasKeyboardFocus (false))
        drawFocusRing (g, shape, 12.0f);

    const auto running = update != nullptr && update->progress >= 0.0;
    const auto failed = ! running && update != nullptr && update->error.isNotEmpty();

    // The two text rows share what is left after a margin of 10 above and below, the first row
    // served first. A height of 56 leaves 36, so both get 18; a height of 30 leaves 10, all for
    // the first row. The jmax calls keep a tiny card from giving negative sizes.
    const auto tw = juce::jmax (W - 28, 0);
    const auto th = juce::jmin (juce::jmax (H - 20, 0), 18);
    const auto rh = juce::jmin (juce::jmax (H - 20, 0) - th, 18);

    g.setColour (juce::Colour (0xffffb04a));
    g.setFont (makeFont (12.5f, juce::Font::bold));
    g.drawText (running ? "Downloading update..." : failed ? "Update failed" : "Update available",
                14, 10, tw, th, juce::Justification::centredLeft, true);

    g.setColour (juce::Colour (failed ? 0xffff6b5a : 0xff8f959d));
    g.setFont (makeFont (11.5f, juce::Font::plain));

    if (running)
    {
        // Centres the 4 pixel bar in the second row: with both rows at 18 it starts at 10 + 18 + 7
        // = 35.
        const auto y = (float) (10 + th + (rh - 4) / 2);
        g.setColour (juce::Colour (0xff2c2f35));
        g.fillRoundedRectangle (14.0f, y, (float) tw, 4.0f, 2.0f);
        g.setColour (juce::Colour (0xffffb04a));
        g.fillRoundedRectangle (14.0f, y, juce::jmax ((float) (update->progress * tw), 0.0f), 4.0f, 2.0f);
        return;
    }

    const auto second = failed ? juce::String ("Click to try again")
                               : "Zuviver " + (update != nullptr ? update->latestVersion() : juce::String());
    g.drawText (second, 14, 10 + th, tw, rh, juce::Justification::centredLeft, true);

    // Sits 12 pixels in from the outline's right edge, centred in height. For a card of 200 by 56,
    // x is 0.5 + 199 - 72 = 127.5 and y is 0.5 + 27.5 - 13 = 15.
    const juce::Rectangle<float> pill (0.5f + (float) (W - 1) - 72.0f, 0.5f + (float) (H - 1) / 2.0f - 13.0f, 60.0f, 26.0f);
    g.setColour (juce::Colour (hovered ? 0xffffffff : 0xffeceae6));
    g.fillRoundedRectangle (pill, 13.0f);
    g.setColour (juce::Colour (0xff111113));
    g.setFont (makeFont (12.0f, juce::Font::bold));
    g.drawText (failed ? "Retry" : "Update", pill, juce::Justification::centred, true);
}
