#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace platform::mac
{
    /** The application's entries at the top of the macOS application menu:
        "About REZ EVIRA Zuviver", then "Check for Updates…", each running its
        function when chosen. */
    juce::PopupMenu appMenuItems (std::function<void()> showAbout, std::function<void()> checkForUpdates);
}
