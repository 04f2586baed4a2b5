#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include "platform/WindowSize.h"

#include <vector>

namespace platform
{
    namespace
    {
        struct KeptWindow
        {
            juce::Component::SafePointer<juce::Component> window;
            juce::Rectangle<int> size;   // logical pixels; only the width and height count
        };

        // Message thread only, like every call that writes size hints.
        std::vector<KeptWindow>& keptWindows()
        {
            static std::vector<KeptWindow> windows;
            return windows;
        }

        juce::X11Symbols::XSetWMNormalHints& writeHints()
        {
            return juce::X11Symbols::getInstance()->xSetWMNormalHints;
        }

        juce::X11Symbols::XSetWMNormalHints originalWriteHints = nullptr;

        const KeptWindow* keptWindowFor (::Window handle)
        {
            for (auto& kept : keptWindows())
                if (auto* window = kept.window.getComponent())
                    if (auto* peer = window->getPeer())
                        if ((::Window) reinterpret_cast<juce::pointer_sized_uint> (peer->getNativeHandle()) == handle)
                            return &kept;

            return nullptr;
        }

        // JUCE replaces the whole WM_NORMAL_HINTS property each time it places
        // a window, with position and size alone, and it places a window
        // again on its own (when its first frame is drawn, and whenever its
        // back buffer was dropped after a few idle seconds). A window manager
        // that reads the hints in between lets the user resize the window, or
        // keeps whatever intermediate size it saw. So every write of the hints
        // for a kept window carries its fixed size as minimum and maximum.
        void writeFullHints (::Display* display, ::Window handle, XSizeHints* hints)
        {
            const auto* kept = keptWindowFor (handle);

            if (kept == nullptr || hints == nullptr)
            {
                originalWriteHints (display, handle, hints);
                return;
            }

            const auto physical = juce::Desktop::getInstance().getDisplays().logicalToPhysical (kept->size);
            auto full = *hints;
            full.flags |= PMinSize | PMaxSize;
            full.min_width = full.max_width = physical.getWidth();
            full.min_height = full.max_height = physical.getHeight();

            if ((full.flags & (USSize | PSize)) != 0)
            {
                full.width = physical.getWidth();
                full.height = physical.getHeight();
            }

            originalWriteHints (display, handle, &full);
        }
    }

    void keepWindowSize (juce::Component& window)
    {
        auto* peer = window.getPeer();
        auto* display = juce::XWindowSystem::getInstance()->getDisplay();

        if (peer == nullptr || display == nullptr)
            return;

        if (originalWriteHints == nullptr)
        {
            originalWriteHints = writeHints();
            writeHints() = writeFullHints;
        }

        auto& windows = keptWindows();
        windows.erase (std::remove_if (windows.begin(), windows.end(),
                                       [&] (const KeptWindow& kept) { return kept.window == nullptr || kept.window == &window; }),
                       windows.end());
        windows.push_back ({ &window, window.getBounds() });

        const auto handle = (::Window) reinterpret_cast<juce::pointer_sized_uint> (peer->getNativeHandle());
        const auto bounds = juce::Desktop::getInstance().getDisplays().logicalToPhysical (peer->getBounds());

        juce::XWindowSystemUtilities::ScopedXLock lock;

        if (auto* hints = juce::X11Symbols::getInstance()->xAllocSizeHints())
        {
            hints->flags = USPosition | USSize;
            hints->x = bounds.getX();
            hints->y = bounds.getY();
            hints->width = bounds.getWidth();
            hints->height = bounds.getHeight();
            writeHints() (display, handle, hints);
            juce::X11Symbols::getInstance()->xFree (hints);
            juce::X11Symbols::getInstance()->xFlush (display);
        }
    }
}
