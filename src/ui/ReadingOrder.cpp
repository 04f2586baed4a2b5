#include "ui/ReadingOrder.h"

#include <algorithm>

ReadingOrder::ReadingOrder (juce::Component& p, std::vector<juce::Component*> c, juce::Component* last)
    : panel (p), controls (std::move (c)), lastFocused (last)
{
}

bool ReadingOrder::canTakeFocus (const juce::Component& control) const
{
    // Visible up to the panel rather than on the screen, so the order is
    // the same whether or not the panel is on the desktop yet.
    for (auto* c = &control; c != &panel; c = c->getParentComponent())
        if (c == nullptr || ! c->isVisible())
            return false;

    return control.isEnabled() && control.getWantsKeyboardFocus();
}

juce::Component* ReadingOrder::step (juce::Component* current, int direction) const
{
    const auto count = (int) controls.size();

    if (count == 0)
        return nullptr;

    auto from = std::find (controls.begin(), controls.end(), current);

    if (from == controls.end())
        from = std::find (controls.begin(), controls.end(), lastFocused);

    // From nowhere, forwards starts at the first control and backwards at the last.
    auto index = from != controls.end() ? (int) (from - controls.begin()) : (direction > 0 ? -1 : count);

    for (int tried = 0; tried < count; ++tried)
    {
        index = (index + direction + count) % count;

        if (canTakeFocus (*controls[(size_t) index]))
            return controls[(size_t) index];
    }

    return nullptr;
}

juce::Component* ReadingOrder::getNextComponent (juce::Component* current)     { return step (current, 1); }
juce::Component* ReadingOrder::getPreviousComponent (juce::Component* current) { return step (current, -1); }

juce::Component* ReadingOrder::getDefaultComponent (juce::Component* parent)
{
    // A part of the panel that lost its focused control gives the focus to
    // the panel rather than to some other control the user did not choose.
    if (parent != &panel && canTakeFocus (panel))
        return &panel;

    return nullptr;
}

std::vector<juce::Component*> ReadingOrder::getAllComponents (juce::Component* parent)
{
    std::vector<juce::Component*> found;

    for (auto* control : controls)
        if (canTakeFocus (*control) && parent != nullptr && (parent == control || parent->isParentOf (control)))
            found.push_back (control);

    return found;
}
