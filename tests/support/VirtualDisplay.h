#pragma once

#include <juce_graphics/juce_graphics.h>

#include <memory>

namespace test
{
    /** A display of the test's own: Xvfb on a free display number, with the
        few questions and actions the window's tests need, asked over Xlib. */
    class VirtualDisplay
    {
    public:
        VirtualDisplay();
        ~VirtualDisplay();

        /** False when Xvfb is not installed or would not start. */
        bool isRunning() const noexcept { return connection != nullptr; }

        /** The DISPLAY value, such as ":3". */
        juce::String name() const { return displayName; }

        /** The first top-level window with this title, waiting for it up to `timeoutMs`; 0 when none. */
        unsigned long findWindow (const juce::String& title, int timeoutMs = 20000) const;

        struct WindowInfo
        {
            juce::String title;
            int width = 0, height = 0;
            bool hasSizeLimits = false;
            int minWidth = 0, minHeight = 0, maxWidth = 0, maxHeight = 0;
        };

        WindowInfo info (unsigned long window) const;

        /** Asks the window to close, as a window manager's close button does (WM_DELETE_WINDOW). */
        void requestClose (unsigned long window) const;

        /** Clicks the left button at a point of the window's client area. */
        void click (unsigned long window, int x, int y) const;

        /** A window's client area as it is now. */
        juce::Image capture (unsigned long window) const;

    private:
        struct Server;
        std::unique_ptr<Server> server;
        juce::String displayName;
        void* connection = nullptr;   // the Xlib Display
    };
}
