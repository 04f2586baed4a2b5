/*
 * Paints a button in one of several styles and adds the space key to its keyboard handling. The
 * framework calls paintButton, which chooses by the style fixed at construction; style 4 goes
 * through paintTab, which has paintIcon draw in the colour it has just set. The focus ring is
 * drawn last, over whichever style was painted. The icon, count and accent are plain fields read
 * at paint time, so a change to one of them shows at the next repaint.
 */
#include "ui/Btn.h"

#include "ui/FocusRing.h"
#include "ui/Fonts.h"

Btn::Btn (int s) : juce::TextButton(), style (s)
{
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
    setWantsKeyboardFocus (true);

    // Only the keyboard moves the focus, so a click never leaves a ring behind.
    setMouseClickGrabsKeyboardFocus (false);
}

Btn::~Btn() = default;

void Btn::paintButton (juce::Graphics& g, bool highlighted, bool pressed)
{
    const auto w = getWidth(), h = getHeight();
    // The half-pixel inset puts the outline's centre on pixel centres. A 100 by 40 button spans
    // 0.5 to 99.5 across and 0.5 to 39.5 down, and its radius of 19.5 is half that height, which
    // makes the ends semicircles. A button of no size gets a zero shape, not a negative one.
    const juce::Rectangle<float> shape (0.5f, 0.5f, (float) juce::jmax (w - 1, 0), (float) juce::jmax (h - 1, 0));
    const auto radius = (float) juce::jmax (h - 1, 0) / 2.0f;
    const auto enabled = isEnabled();
    // 0x66 is 102 of 255, or 40% opacity.
    const juce::uint8 alpha = enabled ? 0xff : 0x66;
    // Masked here once, so that a disabled button shows no hover in any style; paintTab gets the
    // masked value too.
    highlighted = highlighted && enabled;

    const auto drawLabel = [&] (juce::Colour colour)
    {
        g.setColour (colour);
        g.setFont (makeFont (13.5f, juce::Font::bold));
        g.drawText (getButtonText(), 0, 0, w, h, juce::Justification::centred, true);
    };

    switch (style)
    {
        case 0:
            g.setColour (juce::Colour (pressed ? 0xffd9d9d9 : highlighted ? 0xfff2f2f2 : 0xffffffff).withAlpha (alpha));
            g.fillRoundedRectangle (shape, radius);
            drawLabel (juce::Colour (0xff111113));
            break;

        case 1:
            g.setColour (juce::Colour (highlighted ? 0xff4a4e56 : 0xff33363c));
            g.drawRoundedRectangle (shape, radius, 1.2f);
            drawLabel (juce::Colour (0xffeceae6).withAlpha (alpha));
            break;

        case 4:
            paintTab (g, shape, highlighted);
            break;

        default:
            drawLabel (juce::Colour (highlighted ? 0xffeceae6 : 0xff8f959d).withAlpha (alpha));
            break;
    }

    // The ring must follow the shape beneath it: 9 is the corner radius paintTab fills with, the
    // other styles use the pill's.
    if (hasKeyboardFocus (false))
        drawFocusRing (g, shape, style == 4 ? 9.0f : radius);
}

// Comparing with a bare key code matches only when no modifier is held, so space with Ctrl goes to
// the base class, as does every key on a disabled button. triggerClick delivers the click
// asynchronously: onClick runs after this has returned.
bool Btn::keyPressed (const juce::KeyPress& key)
{
    if (isEnabled() && key == juce::KeyPress::spaceKey)
    {
        triggerClick();
        return true;
    }

    return juce::TextButton::keyPressed (key);
}

void Btn::paintTab (juce::Graphics& g, juce::Rectangle<float> shape, bool highlighted)
{
    const auto w = getWidth(), h = getHeight();
    // Integer halving keeps the centre line on a whole pixel: a height of 39 gives 19, not 19.5.
    const auto cy = (float) (h / 2);
    const auto selected = getToggleState();

    if (highlighted || selected)
    {
        g.setColour (juce::Colour (selected ? 0xff1e2024 : 0xff17181b));
        g.fillRoundedRectangle (shape, 9.0f);
    }

    if (selected)
    {
        g.setColour (juce::Colour (0xffeceae6));
        g.fillRoundedRectangle (0.0f, cy - 8.0f, 3.0f, 16.0f, 1.5f);
    }

    // This colour serves both the icon and the label, since paintIcon sets none of its own.
    // Selection wins over hover.
    g.setColour (juce::Colour (selected ? 0xffeceae6 : highlighted ? 0xd9eceae6 : 0xff8f959d));
    g.setFont (makeFont (13.5f, selected ? juce::Font::bold : juce::Font::plain));
    paintIcon (g, cy);
    // The label starts at 48, clear of the icons, which end before 37.
    g.drawText (getButtonText(), 48, 0, juce::jmax (w - 48, 0), h, juce::Justification::centredLeft, true);

    if (countText.isEmpty())
        return;

    const auto badgeFont = makeFont (11.5f, juce::Font::bold);
    // The 14 is 7 pixels of padding on either side of the text. The right edge stays 10.5 from the
    // tab's edge and the badge grows leftwards: text 9.3 wide gives 10 + 14 = 24, so in a tab 208
    // wide the badge runs from 173.5 to 197.5.
    const auto bw = std::ceil (widthOfText (badgeFont, countText)) + 14.0f;
    const juce::Rectangle<float> badge ((float) w - 10.5f - bw, cy - 10.0f, bw, 20.0f);

    g.setColour (juce::Colour (accent ? 0x33ffb04a : 0xff26282d));
    g.fillRoundedRectangle (badge, 10.0f);
    g.setColour (juce::Colour (accent ? 0xffffb04a : 0xff8f959d));
    g.setFont (badgeFont);
    g.drawText (countText, badge, juce::Justification::centred, true);
}

// Every icon is centred on x = 28 and placed vertically from cy, so a new one must keep to both to
// line up with the rest.
void Btn::paintIcon (juce::Graphics& g, float cy) const
{
    const juce::PathStrokeType line (1.6f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);

    switch (iconIndex)
    {
        case 0:
            for (auto [x, y] : { std::pair { 21.0f, -7.0f }, { 29.0f, -7.0f }, { 21.0f, 1.0f }, { 29.0f, 1.0f } })
                g.fillRoundedRectangle (x, cy + y, 6.0f, 6.0f, 1.5f);
            break;

        case 1:
        {
            juce::Path circle;
            circle.addEllipse (20.5f, cy - 7.5f, 15.0f, 15.0f);
            g.strokePath (circle, juce::PathStrokeType (1.5f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));

            juce::Path check;
            check.startNewSubPath (24.8f, cy + 0.2f);
            check.lineTo (27.2f, cy + 2.8f);
            check.lineTo (31.6f, cy - 2.6f);
            g.strokePath (check, line);
            break;
        }

        case 3:
        {
            juce::Path bag;
            bag.addRoundedRectangle (21.0f, cy - 3.5f, 14.0f, 11.0f, 2.5f);
            bag.startNewSubPath (24.5f, cy - 3.5f);
            // A cubic reaches three quarters of the way to its control points, so the handle's top
            // lies about 7.6 above cy, not 9.
            bag.cubicTo (24.5f, cy - 9.0f, 31.5f, cy - 9.0f, 31.5f, cy - 3.5f);
            g.strokePath (bag, juce::PathStrokeType (1.5f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
            break;
        }

        default:
        {
            juce::Path arrow;
            arrow.startNewSubPath (28.0f, cy - 7.5f);
            arrow.lineTo (28.0f, cy + 2.5f);
            arrow.startNewSubPath (24.0f, cy - 1.5f);
            arrow.lineTo (28.0f, cy + 2.5f);
            arrow.lineTo (32.0f, cy - 1.5f);
            arrow.startNewSubPath (21.0f, cy + 7.0f);
            arrow.lineTo (35.0f, cy + 7.0f);
            g.strokePath (arrow, line);
            break;
        }
    }
}
