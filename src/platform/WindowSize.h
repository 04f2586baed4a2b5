#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace platform
{
    /** Tells the window manager that this window on the desktop has exactly
        its present size, so the user cannot resize it. Call it whenever the
        window has been placed or moved. */
    void keepWindowSize (juce::Component& window);
}
