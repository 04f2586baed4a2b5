#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/** The status line as a screen reader sees it: a text element over the
    footer that draws nothing itself (the panel paints the line) and has each
    new text announced. */
class StatusReader : public juce::Component
{
public:
    StatusReader();

    /** Shows a new text to the screen reader and announces it; an empty text is not announced. */
    void say (const juce::String& text, bool isError);

    /** How an announcement reaches the screen reader; the system's own by default. */
    std::function<void (const juce::String& text, bool isError)> announce;

    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;
};
