#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

/** Moves the keyboard focus through a panel's controls in reading order.
    `controls` lists every control that may ever take the focus, in that
    order, shown or not; those that cannot take it now (hidden, disabled) are
    skipped. The panel itself holds the focus when no control does (at first,
    or after the focused control was hidden or disabled); from there Tab
    continues after `lastFocused`, the control that had it last. */
class ReadingOrder : public juce::ComponentTraverser
{
public:
    ReadingOrder (juce::Component& panel, std::vector<juce::Component*> controls, juce::Component* lastFocused);

    juce::Component* getDefaultComponent (juce::Component* parent) override;
    juce::Component* getNextComponent (juce::Component* current) override;
    juce::Component* getPreviousComponent (juce::Component* current) override;
    std::vector<juce::Component*> getAllComponents (juce::Component* parent) override;

private:
    bool canTakeFocus (const juce::Component& control) const;
    juce::Component* step (juce::Component* current, int direction) const;

    juce::Component& panel;
    const std::vector<juce::Component*> controls;
    juce::Component* const lastFocused;
};
