#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include "platform/WindowSize.h"

namespace platform
{
    // JUCE on X11 writes a fixed window's size limits into WM_NORMAL_HINTS and
    // then, whenever it places the window, replaces the hints with position
    // and size alone, so window managers let the user resize it. Written on
    // JUCE's own connection, the full hints reach the server after its own.
    void keepWindowSize (juce::Component& window)
    {
        auto* peer = window.getPeer();
        auto* display = juce::XWindowSystem::getInstance()->getDisplay();
        auto* x = juce::X11Symbols::getInstance();

        if (peer == nullptr || display == nullptr)
            return;

        const auto handle = (::Window) reinterpret_cast<juce::pointer_sized_uint> (peer->getNativeHandle());
        const auto bounds = juce::Desktop::getInstance().getDisplays().logicalToPhysical (peer->getBounds());

        juce::XWindowSystemUtilities::ScopedXLock lock;

        if (auto* hints = x->xAllocSizeHints())
        {
            hints->flags = USPosition | USSize | PMinSize | PMaxSize;
            hints->x = bounds.getX();
            hints->y = bounds.getY();
            hints->width = hints->min_width = hints->max_width = bounds.getWidth();
            hints->height = hints->min_height = hints->max_height = bounds.getHeight();
            x->xSetWMNormalHints (display, handle, hints);
            x->xFree (hints);
            x->xFlush (display);
        }
    }
}
