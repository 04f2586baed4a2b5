#include "support/VirtualDisplay.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <functional>

#include <unistd.h>

namespace test
{
namespace
{
    Display* x (void* connection) { return static_cast<Display*> (connection); }

    juce::String titleOf (Display* display, Window window)
    {
        XTextProperty text {};

        if (XGetWMName (display, window, &text) == 0 || text.value == nullptr)
            return {};

        const juce::String title (juce::CharPointer_UTF8 (reinterpret_cast<const char*> (text.value)));
        XFree (text.value);
        return title;
    }

    Window search (Display* display, Window parent, const juce::String& title)
    {
        Window root = 0, parentOut = 0, *children = nullptr;
        unsigned int count = 0;

        if (XQueryTree (display, parent, &root, &parentOut, &children, &count) == 0)
            return 0;

        Window found = 0;

        for (unsigned int i = 0; i < count && found == 0; ++i)
        {
            XWindowAttributes attributes {};

            if (XGetWindowAttributes (display, children[i], &attributes) != 0
                && attributes.map_state == IsViewable && titleOf (display, children[i]) == title)
                found = children[i];
            else
                found = search (display, children[i], title);
        }

        if (children != nullptr)
            XFree (children);

        return found;
    }

    juce::Image imageOf (Display* display, Window window, int width, int height)
    {
        juce::Image image (juce::Image::RGB, juce::jmax (1, width), juce::jmax (1, height), false);
        auto* shot = XGetImage (display, window, 0, 0, (unsigned) width, (unsigned) height, AllPlanes, ZPixmap);

        if (shot == nullptr)
            return {};

        for (int py = 0; py < height; ++py)
            for (int px = 0; px < width; ++px)
            {
                const auto pixel = XGetPixel (shot, px, py);
                image.setPixelAt (px, py, juce::Colour ((juce::uint8) ((pixel >> 16) & 0xff),
                                                        (juce::uint8) ((pixel >> 8) & 0xff),
                                                        (juce::uint8) (pixel & 0xff)));
            }

        XDestroyImage (shot);
        return image;
    }
}

// Xvfb on a free display from :100 up, writing its number to the pipe it is
// given once it listens. Never :0: JUCE connects to :0 when DISPLAY is unset,
// so any other test process (or application it runs) would hang on this
// server and die with it.
struct VirtualDisplay::Server
{
    juce::ChildProcess process;
};

VirtualDisplay::VirtualDisplay() : server (std::make_unique<Server>())
{
    const juce::File xvfb ("/usr/bin/Xvfb");

    if (! xvfb.existsAsFile())
        return;

    // Xvfb takes the number it is given or fails when that one is taken, so
    // the search is ours; tests running side by side start at different places.
    const auto first = 100 + (int) (::getpid() % 100);

    for (int n = first; n < first + 50 && displayName.isEmpty(); ++n)
    {
        server = std::make_unique<Server>();

        if (! server->process.start (juce::StringArray { xvfb.getFullPathName(), ":" + juce::String (n), "-displayfd", "1",
                                                        "-screen", "0", "1280x800x24", "-nolisten", "tcp" },
                                     juce::ChildProcess::wantStdOut))
            return;

        juce::String number;
        char c = 0;

        // The number is the first line of its output; a failed start closes the pipe.
        while (server->process.readProcessOutput (&c, 1) == 1 && c != '\n')
            number += c;

        if (number == juce::String (n))
            displayName = ":" + number;
    }

    if (displayName.isEmpty())
        return;

    connection = XOpenDisplay (displayName.toRawUTF8());

    // A desktop session's window manager has made these before any program
    // starts, and JUCE only uses them when they exist (without them its windows
    // cannot be asked to close).
    if (connection != nullptr)
        for (auto* atom : { "WM_PROTOCOLS", "WM_DELETE_WINDOW", "WM_TAKE_FOCUS", "_NET_WM_PING" })
            XInternAtom (x (connection), atom, False);
}

VirtualDisplay::~VirtualDisplay()
{
    if (connection != nullptr)
        XCloseDisplay (x (connection));

    server->process.kill();
}

unsigned long VirtualDisplay::findWindow (const juce::String& title, int timeoutMs) const
{
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

    for (;;)
    {
        if (const auto found = search (x (connection), DefaultRootWindow (x (connection)), title))
            return found;

        if (juce::Time::getMillisecondCounter() > deadline)
            return 0;

        juce::Thread::sleep (50);
    }
}

VirtualDisplay::WindowInfo VirtualDisplay::info (unsigned long window) const
{
    WindowInfo result;
    auto* display = x (connection);
    result.title = titleOf (display, window);

    XWindowAttributes attributes {};
    if (XGetWindowAttributes (display, window, &attributes) != 0)
    {
        result.width = attributes.width;
        result.height = attributes.height;
    }

    if (auto* hints = XAllocSizeHints())
    {
        long supplied = 0;

        if (XGetWMNormalHints (display, window, hints, &supplied) != 0
            && (hints->flags & (PMinSize | PMaxSize)) == (PMinSize | PMaxSize))
        {
            result.hasSizeLimits = true;
            result.minWidth = hints->min_width;
            result.minHeight = hints->min_height;
            result.maxWidth = hints->max_width;
            result.maxHeight = hints->max_height;
        }

        XFree (hints);
    }

    return result;
}

void VirtualDisplay::requestClose (unsigned long window) const
{
    auto* display = x (connection);
    XEvent event {};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom (display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = (long) XInternAtom (display, "WM_DELETE_WINDOW", False);
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent (display, window, False, NoEventMask, &event);
    XFlush (display);
}

void VirtualDisplay::click (unsigned long window, int px, int py) const
{
    juce::ChildProcess xdotool;
    xdotool.start (juce::StringArray { "/usr/bin/env", "DISPLAY=" + displayName, "xdotool", "mousemove", "--window",
                                       juce::String ((juce::int64) window), juce::String (px), juce::String (py),
                                       "click", "1" });
    xdotool.waitForProcessToFinish (10000);
}

juce::Image VirtualDisplay::capture (unsigned long window) const
{
    const auto i = info (window);
    return imageOf (x (connection), window, i.width, i.height);
}
}
