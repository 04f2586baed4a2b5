#pragma once

#include "update/SelfUpdate.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/** The sidebar card through which the application offers its own update,
    shows the download's progress and offers a retry after a failure. The
    whole card is the button. */
class UpdateCard : public juce::Component
{
public:
    UpdateCard();
    ~UpdateCard() override;

    /** The state shown; not owned, may be null. */
    SelfUpdate* update = nullptr;

    /** Runs on a click while no self-update runs. */
    std::function<void()> onClick;

    /** What the card says, as one line: for the screen reader, and the sense of a click. */
    juce::String describe() const;

    /** Runs onClick when the card takes clicks (no self-update runs). */
    void click();

    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent& event) override;
    bool keyPressed (const juce::KeyPress& key) override;
    void focusGained (FocusChangeType) override;
    void focusLost (FocusChangeType) override;
    void paint (juce::Graphics& g) override;
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;
};
