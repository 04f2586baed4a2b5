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
        /** A window manager from the system, as desktops run them; "" for none. */
        explicit VirtualDisplay (const juce::String& windowManager = {});
        ~VirtualDisplay();

        /** False when Xvfb (or the window manager asked for) is not installed or would not start. */
        bool isRunning() const noexcept { return connection != nullptr; }

        /** Whether this window manager is installed: "openbox", "metacity" or "xfwm4". */
        static bool hasWindowManager (const juce::String& name);

        /** The DISPLAY value, such as ":3". */
        juce::String name() const { return displayName; }

        /** The first top-level window with this title, waiting for it up to `timeoutMs`; 0 when none. */
        unsigned long findWindow (const juce::String& title, int timeoutMs = 20000) const;

        /** Whether no top-level window has this title, waiting for that up to `timeoutMs`. */
        bool noWindowTitled (const juce::String& title, int timeoutMs = 20000) const;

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

        /** Types keys (xdotool's names, such as "Tab" or "shift+Tab") into the window that has the focus. */
        void keys (const juce::StringArray& names) const;

        /** Moves the window's frame to this place on the screen. */
        void move (unsigned long window, int x, int y) const;

        /** The process that owns the window (_NET_WM_PID); 0 when unknown. */
        int processOf (unsigned long window) const;

        /** The actions the window manager offers for the window (_NET_WM_ALLOWED_ACTIONS), such as "_NET_WM_ACTION_CLOSE". */
        juce::StringArray allowedActions (unsigned long window) const;

    private:
        struct Server;
        std::unique_ptr<Server> server;
        std::unique_ptr<Server> manager;
        void xdotool (const juce::StringArray& words) const;
        juce::String displayName;
        void* connection = nullptr;   // the Xlib Display
    };
}
