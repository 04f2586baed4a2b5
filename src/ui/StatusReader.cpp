/*
 * Turns each status text into accessibility state: say() stores it as the component's description,
 * signals a value change when a handler exists, then hands non-empty text to `announce`.
 */
#include "ui/StatusReader.h"

StatusReader::StatusReader()
    : announce ([] (const juce::String& text, bool isError)
      {
          juce::AccessibilityHandler::postAnnouncement (text, isError ? juce::AccessibilityHandler::AnnouncementPriority::high
                                                                      : juce::AccessibilityHandler::AnnouncementPriority::medium);
      })
{
    // Clicks pass through to whatever lies beneath this element.
    setInterceptsMouseClicks (false, false);
    setTitle ("Status");
}

void StatusReader::say (const juce::String& text, bool isError)
{
    setDescription (text);

    if (auto* handler = getAccessibilityHandler())
        handler->notifyAccessibilityEvent (juce::AccessibilityEvent::valueChanged);

    // An owner may clear or replace `announce`, and calling an empty std::function would throw.
    if (text.isNotEmpty() && announce)
        announce (text, isError);
}

std::unique_ptr<juce::AccessibilityHandler> StatusReader::createAccessibilityHandler()
{
    return std::make_unique<juce::AccessibilityHandler> (*this, juce::AccessibilityRole::staticText);
}
