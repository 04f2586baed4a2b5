#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include "platform/WindowEventFlow.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace juce
{
    // The framework's hidden window for its own messages; events that reach
    // it are taken from the connection and otherwise ignored.
    extern ::Window juce_messageWindowHandle;
}

namespace platform
{
    namespace
    {
        // Short enough that a click or a close is not felt as late.
        constexpr int checkIntervalMs = 100;
    }

    struct WindowEventFlow::Impl : private juce::Timer
    {
        Impl() { startTimer (checkIntervalMs); }

        void timerCallback() override
        {
            auto* system = juce::XWindowSystem::getInstanceWithoutCreating();
            auto* display = system != nullptr ? system->getDisplay() : nullptr;

            if (display == nullptr || juce::juce_messageWindowHandle == 0)
                return;

            const juce::XWindowSystemUtilities::ScopedXLock lock;
            auto& x = *juce::X11Symbols::getInstance();

            // Counting what is queued already reads nothing from the connection.
            if (x.xEventsQueued (display, QueuedAlready) == 0)
                return;

            // An event of our own to the message window makes the connection
            // readable again; the framework's loop then takes every queued event.
            XEvent wake {};
            wake.xclient.type = ClientMessage;
            wake.xclient.window = juce::juce_messageWindowHandle;
            wake.xclient.format = 32;

            x.xSendEvent (display, juce::juce_messageWindowHandle, False, NoEventMask, &wake);
            x.xFlush (display);
        }
    };

    WindowEventFlow::WindowEventFlow() : impl (std::make_unique<Impl>()) {}
    WindowEventFlow::~WindowEventFlow() = default;
}
