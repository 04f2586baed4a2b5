#pragma once

namespace platform
{
    /** Whether this process has been given a display to open windows on. On
        Linux that is a DISPLAY that is set and not empty, as Xlib itself
        takes it: JUCE alone would open its windows on ":0" without one. On
        macOS it is a graphical login session on the window server. */
    bool hasDisplay();
}
