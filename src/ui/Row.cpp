/*
 * Implements one product card. show() takes a new RowState, updates the buttons and texts, and
 * calls resized() when the arrangement changes; paint() then draws the artwork and text around the
 * buttons. The height of the artwork, 0.54 of the width, is worked out in both resized() and
 * paint() and has to stay the same in both. Hovering is eased step by step through hoverAmount,
 * which paint() only reads.
 */
#include "ui/MainComponent.h"

#include "catalog/Artwork.h"
#include "ui/Fonts.h"

MainComponent::Row::Row (const Product& p) : product (p), art (artFor (p.id))
{
    // Added without being made visible: the buttons stay hidden until the first show() decides
    // which ones apply.
    addChildComponent (actionButton);
    addChildComponent (removeButton);
    addChildComponent (rollBackButton);
    removeButton.setButtonText ("Remove");
    removeButton.setTitle ("Remove " + product.name);
    setTitle (product.name);
}

std::unique_ptr<juce::AccessibilityHandler> MainComponent::Row::createAccessibilityHandler()
{
    return std::make_unique<juce::AccessibilityHandler> (*this, juce::AccessibilityRole::group);
}

// Returns whether the buttons had to be laid out again, which is true on the first call. An
// unchanged state returns early and costs no repaint.
bool MainComponent::Row::show (const RowState& state)
{
    if (shownOnce && state == shown)
        return false;

    // Stays false on the first call, so the first layout does not start the pause that
    // takesClicks() measures.
    const auto buttonsMoved = shownOnce && state.showRemove != shown.showRemove;
    const auto rollBackChanged = shownOnce && state.rollBackTo != shown.rollBackTo;
    const auto layoutChanged = ! shownOnce || buttonsMoved || rollBackChanged;
    shown = state;
    shownOnce = true;

    // A focused button about to be disabled or hidden hands the focus to
    // the panel, from where the next Tab goes on after it.
    const auto losesFocus = (actionButton.hasKeyboardFocus (false) && ! state.actionEnabled)
                         || (removeButton.hasKeyboardFocus (false) && ! (state.showRemove && state.removeEnabled))
                         || (rollBackButton.hasKeyboardFocus (false) && ! (state.rollBackTo.isNotEmpty() && state.rollBackEnabled));

    // Has to happen before the buttons are disabled or hidden below, while the focus is still on
    // the button the user chose.
    if (losesFocus)
        if (auto* panel = findParentComponentOfClass<MainComponent>())
            panel->grabKeyboardFocus();

    actionButton.setButtonText (state.actionText);
    // The full stops are trimmed for the spoken title: "Installing..." becomes "Installing"
    // followed by the product's name.
    actionButton.setTitle (state.actionText.trimCharactersAtEnd (".") + " " + product.name);
    actionButton.setEnabled (state.actionEnabled);
    actionButton.setVisible (true);
    removeButton.setEnabled (state.removeEnabled);
    removeButton.setVisible (state.showRemove);
    // The text must be set before resized() runs, because the button's width is measured from it.
    rollBackButton.setButtonText ("Roll back to " + state.rollBackTo);
    rollBackButton.setTitle ("Roll back " + product.name + " to " + state.rollBackTo);
    rollBackButton.setEnabled (state.rollBackEnabled);
    rollBackButton.setVisible (state.rollBackTo.isNotEmpty());

    if (statusLine != state.statusLine || note != state.note)
    {
        statusLine = state.statusLine;
        note = state.note;
        setDescription (product.tagline + ". " + statusLine + (note.isNotEmpty() ? ". " + note : juce::String()));
        repaint();
    }

    // When "Remove" comes or goes, the action button changes its width, so the spot under the
    // pointer may now belong to another button.
    if (buttonsMoved)
        buttonsMovedAt = juce::Time::getMillisecondCounter();

    // The card's own size has not changed, so JUCE would not call this by itself. It must follow
    // the setVisible calls, since the layout depends on whether "Remove" is visible.
    if (layoutChanged)
        resized();

    // The product's name makes room for the roll back beside it.
    if (rollBackChanged)
        repaint();

    return layoutChanged;
}

// False until the system's double-click time has passed since "Remove" appeared or disappeared, so
// that the second click of a double click need not count on a button that has just moved there.
// With a timeout of 500 ms and a move at 10000, it is false at 10400 and true at 10501.
bool MainComponent::Row::takesClicks() const
{
    return juce::Time::getMillisecondCounter() - buttonsMovedAt > (juce::uint32) juce::MouseEvent::getDoubleClickTimeout();
}

void MainComponent::Row::resized()
{
    const auto w = juce::jmax (0, getWidth()), h = juce::jmax (0, getHeight());
    auto bw = juce::jmax (0, w - 32);
    const auto bh = juce::jmin (juce::jmax (0, h - 16), 32);
    const auto y = juce::jmax (0, h - 16) - bh;

    if (removeButton.isVisible())
    {
        // "Remove" takes its 68 pixels from the right and the action button gets the rest after a
        // gap of 6. On a card 300 wide, bw starts at 268, "Remove" covers 216 to 284 and the
        // action button 16 to 210.
        const auto rw = juce::jmin (bw, 68);
        bw -= rw;
        removeButton.setBounds (16 + bw, y, rw, bh);
        bw -= juce::jmin (bw, 6);
    }

    actionButton.setBounds (16, y, bw, bh);

    // On the name line, at its right end: the card's other buttons keep their places.
    const auto nameTop = juce::roundToInt ((float) w * 0.54f) + 12;
    const auto rw = juce::jmin (juce::jmax (0, w - 36), (int) std::ceil (widthOfText (makeFont (13.5f, juce::Font::bold), rollBackButton.getButtonText())) + 12);
    // paint() ends the product's name 6 pixels before this button: with the button at x = 183, the
    // name runs from 18 to 177.
    rollBackButton.setBounds (juce::jmax (0, w - 12 - rw), juce::jmin (nameTop, juce::jmax (0, h - 22)), rw, 22);
}

void MainComponent::Row::mouseEnter (const juce::MouseEvent&) { hovered = true; }
void MainComponent::Row::mouseExit (const juce::MouseEvent&)  { hovered = false; }

// Moves a quarter of the remaining way per call, 0 to 0.25 to 0.4375, and returns false once
// within 0.01 of the target, when nothing needs redrawing.
bool MainComponent::Row::easeHover()
{
    // The pointer moving onto a button counts as leaving the card itself, so the children are
    // checked too.
    const auto target = (hovered || isMouseOver (true)) ? 1.0f : 0.0f;
    const auto d = target - hoverAmount;

    if (std::abs (d) < 0.01f)
        return false;

    hoverAmount += 0.25f * d;
    return true;
}

void MainComponent::Row::paint (juce::Graphics& g)
{
    const auto w = (float) getWidth(), h = (float) getHeight();
    const auto ah = (float) juce::roundToInt (w * 0.54f);
    const auto hv = hoverAmount;

    g.setColour (juce::Colour (0xff17181b));
    g.fillRoundedRectangle (0.0f, 0.0f, w, h, 14.0f);

    {
        // Limits the clip with the rounded top corners to this block; the border and text below
        // need the whole card.
        juce::Graphics::ScopedSaveState saved (g);
        juce::Path top;
        top.addRoundedRectangle (0.0f, 0.0f, w, ah, 14.0f, 14.0f, true, true, false, false);
        g.reduceClipRegion (top);

        // On hover the picture grows by 8 pixels at each side and 4.32 at top and bottom, which
        // keeps the 0.54 proportion.
        if (art.isValid())
            g.drawImage (art, { -8.0f * hv, -4.32f * hv, w + 16.0f * hv, ah + 8.64f * hv },
                         juce::RectanglePlacement::centred | juce::RectanglePlacement::fillDestination);

        g.setColour (juce::Colours::black.withAlpha ((1.0f - hv) * 0.14f));
        g.fillRect (0.0f, 0.0f, w, ah);

        g.setGradientFill (juce::ColourGradient (juce::Colour (0x0017181b), 0.0f, ah - 46.0f,
                                                 juce::Colour (0xd917181b), 0.0f, ah, false));
        g.fillRect (0.0f, ah - 46.0f, w, 46.0f);
    }

    g.setColour (juce::Colour (0xff2a2d32).interpolatedWith (juce::Colour (0xff4a4e56), hv));
    g.drawRoundedRectangle (0.5f, 0.5f, w - 1.0f, h - 1.0f, 14.0f, 1.0f);

    // A negative progress means that no bar is drawn.
    if (progress >= 0.0)
    {
        g.setColour (juce::Colour (0x80000000));
        g.fillRect (0.0f, ah - 3.0f, w, 3.0f);
        g.setColour (juce::Colour (0xffffb04a));
        g.fillRect (0.0f, ah - 3.0f, juce::jmax (0.0f, (float) progress * w), 3.0f);
    }

    const auto textWidth = juce::jmax (0.0f, w - 36.0f);
    auto y = ah + 12.0f;
    // Height left for text below the artwork. Each line takes at most what remains, so on a low
    // card the last lines shrink to nothing instead of running past the edge.
    auto left = juce::jmax (0.0f, h - ah - 12.0f);

    const auto line = [&] (const juce::String& text, juce::Colour colour, juce::Font font, float height, float width)
    {
        const auto lineHeight = juce::jmin (left, height);
        g.setColour (colour);
        g.setFont (font);
        g.drawText (text, juce::Rectangle<float> (18.0f, y, width, lineHeight), juce::Justification::centredLeft, true);
        y += lineHeight;
        left -= lineHeight;
    };

    const auto nameWidth = rollBackButton.isVisible() ? juce::jmax (0.0f, (float) rollBackButton.getX() - 24.0f) : textWidth;
    line (product.name, juce::Colour (0xffeceae6), makeFont (16.5f, juce::Font::bold), 22.0f, nameWidth);
    line (product.tagline, juce::Colour (0xff8f959d), makeFont (12.5f, juce::Font::plain), 18.0f, textWidth);
    // The colour depends on the word "available" that rowStateFor() writes for an update;
    // rewording it there would lose the amber here.
    line (statusLine, juce::Colour (statusLine.contains ("available") ? 0xffffb04a : 0xcc8f959d),
          makeFont (12.0f, juce::Font::plain), 20.0f, textWidth);

    if (note.isNotEmpty())
        line (note, juce::Colour (0xffe5534b), makeFont (11.5f, juce::Font::plain), 18.0f, textWidth);
}
