#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace platform
{
    /** Keeps a window that is on the desktop at its present size: from now on
        the window manager is told, whenever the window describes its size to
        it, that the window can be neither smaller nor larger, so the user
        cannot resize it and no placement can leave it at another size. Call
        it after the window has been added to the desktop at its final size
        and before it is shown. */
    void keepWindowSize (juce::Component& window);
}
