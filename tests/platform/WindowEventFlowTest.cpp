// The test framework before the X headers, which define words it uses as names.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <gtest/gtest.h>

#include "platform/WindowEventFlow.h"
#include "support/PanelProbe.h"
#include "support/VirtualDisplay.h"

#include <cstdlib>
#include <poll.h>

namespace
{
    class CountedCloseWindow : public juce::DocumentWindow
    {
    public:
        CountedCloseWindow() : juce::DocumentWindow ("Event flow", juce::Colours::black, 0, false)
        {
            setUsingNativeTitleBar (true);
            centreWithSize (200, 100);
            addToDesktop();
            setVisible (true);
        }

        void closeButtonPressed() override { ++closeRequests; }

        int closeRequests = 0;
    };
}

TEST (WindowEventFlow, ACloseRequestReadAheadOutOfTheLoopsSightIsStillHandled)
{
    if (! test::VirtualDisplay::hasWindowManager ("openbox"))
        GTEST_SKIP() << "openbox is needed";

    // Kept until the process ends: the framework closes its connection to it
    // only at its own shutdown, after the tests.
    static test::VirtualDisplay display ("openbox");

    if (! display.isRunning())
        GTEST_SKIP() << "Xvfb is needed";

    if (juce::XWindowSystem::getInstanceWithoutCreating() != nullptr)
        GTEST_SKIP() << "this process opened the window system before, on another display";

    ::setenv ("DISPLAY", display.name().toRawUTF8(), 1);
    auto* connection = juce::XWindowSystem::getInstance()->getDisplay();
    ASSERT_NE (connection, nullptr);

    CountedCloseWindow window;
    const platform::WindowEventFlow flow;
    const auto handle = (::Window) reinterpret_cast<juce::pointer_sized_uint> (window.getPeer()->getNativeHandle());

    // Mapped and drawn, then idle: nothing waits on the connection or in the
    // queue, so nothing else would wake the loop.
    auto& x = *juce::X11Symbols::getInstance();
    int quietChecks = 0;
    ASSERT_TRUE (test::pumpUntil ([&]
    {
        pollfd incoming { x.xConnectionNumber (connection), POLLIN, 0 };
        const auto quiet = ::poll (&incoming, 1, 0) == 0 && x.xEventsQueued (connection, QueuedAlready) == 0;
        quietChecks = quiet ? quietChecks + 1 : 0;
        return quietChecks >= 20;
    }, 10000));

    // Another client asks the window to close; a round trip of its own shows
    // the server has passed the request on. The framework's next call that
    // waits for an answer then reads the request into the client library's
    // queue, and the connection is quiet again.
    display.requestClose (handle);
    display.info (handle);
    {
        const juce::XWindowSystemUtilities::ScopedXLock lock;
        x.xSync (connection, False);
        ASSERT_GT (x.xEventsQueued (connection, QueuedAlready), 0) << "the request was not read ahead";
    }

    EXPECT_TRUE (test::pumpUntil ([&] { return window.closeRequests > 0; }, 5000)) << "the request waits unseen";
    EXPECT_EQ (window.closeRequests, 1);
}
