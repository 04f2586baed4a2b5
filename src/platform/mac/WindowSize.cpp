#include "platform/WindowSize.h"

namespace platform
{
    // Nothing to add on macOS: a window that JUCE makes not resizable gets an
    // NSWindow without the resizable style, so neither the user nor the
    // system can change its size, and the window server takes the size JUCE
    // gives it as it is. There are no size hints that the framework rewrites
    // behind the window's back, as it does for X11 window managers.
    void keepWindowSize (juce::Component&) {}
}
