/*
 * Fills a popup menu with two entries that own their callbacks, so both functions are moved from
 * and no item numbers are needed.
 */
#include "platform/mac/AppMenuItems.h"

namespace platform::mac
{
juce::PopupMenu appMenuItems (std::function<void()> showAbout, std::function<void()> checkForUpdates)
{
    juce::PopupMenu items;
    items.addItem ("About REZ EVIRA Zuviver", std::move (showAbout));
    items.addItem (juce::String (juce::CharPointer_UTF8 ("Check for Updates\xe2\x80\xa6")), std::move (checkForUpdates));
    return items;
}
}
