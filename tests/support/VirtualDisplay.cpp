/*
 * Runs a private X server for tests of windows, with a window manager on it if asked, and inspects
 * and drives the windows of other programs there. The constructor finds a display number, starts
 * Xvfb, connects, and returns once the window manager has announced itself. If one of these steps
 * fails, the object is left without a connection, which the window methods need. findWindow turns
 * a title into the window id that the other methods take. Questions and close requests go over the
 * connection, while mouse and key input comes from separate xdotool runs.
 */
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

    // The handler that was installed before ours; it gets the errors that ignoreGoneWindows does
    // not swallow.
    XErrorHandler otherErrors = nullptr;

    // The windows looked at belong to other programs and may go between two
    // requests; Xlib's default handler would end the test process for that.
    // Those calls then fail, which every caller checks; any other error is
    // handled as before.
    int ignoreGoneWindows (Display* display, XErrorEvent* error)
    {
        if (error->error_code == BadWindow || error->error_code == BadDrawable || error->error_code == BadMatch)
            return 0;

        return otherErrors != nullptr ? otherErrors (display, error) : 0;
    }

    // Gives an empty string when the window has no name or is gone. The text is copied before
    // XFree, since Xlib leaves the buffer to the caller.
    juce::String titleOf (Display* display, Window window)
    {
        XTextProperty text {};

        if (XGetWMName (display, window, &text) == 0 || text.value == nullptr)
            return {};

        const juce::String title (juce::CharPointer_UTF8 (reinterpret_cast<const char*> (text.value)));
        XFree (text.value);
        return title;
    }

    // Searches depth first for a viewable window with exactly this title. It has to descend
    // because a window manager puts a program's window inside a frame of its own, so it is often
    // no direct child of the root. 0 means not found, as no window has that id.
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

            // IsViewable asks that the window and all its ancestors are mapped, so a hidden window
            // with the right title is passed over.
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

    // Copies the window's pixels one by one into a JUCE image. An empty image means that the X
    // server refused the picture, for instance because the window has gone.
    juce::Image imageOf (Display* display, Window window, int width, int height)
    {
        juce::Image image (juce::Image::RGB, juce::jmax (1, width), juce::jmax (1, height), false);
        auto* shot = XGetImage (display, window, 0, 0, (unsigned) width, (unsigned) height, AllPlanes, ZPixmap);

        if (shot == nullptr)
            return {};

        for (int py = 0; py < height; ++py)
            for (int px = 0; px < width; ++px)
            {
                // The screen is 24 bits deep with red in the high byte: 0x336699 gives red 0x33,
                // green 0x66 and blue 0x99.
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
    // Deleting a juce::ChildProcess does not end the program it started, so the destructor of
    // VirtualDisplay kills it explicitly. The window manager is held in the same struct.
    juce::ChildProcess process;
};

// Looks only in /usr/bin, the folder from which the constructor starts the window managers.
bool VirtualDisplay::hasWindowManager (const juce::String& name)
{
    return juce::File ("/usr/bin/" + name).existsAsFile();
}

VirtualDisplay::VirtualDisplay (const juce::String& windowManager) : server (std::make_unique<Server>())
{
    const juce::File xvfb ("/usr/bin/Xvfb");

    if (! xvfb.existsAsFile())
        return;

    // Xvfb takes the number it is given or fails when that one is taken, so
    // the search is ours; tests running side by side start at different places.
    const auto first = 100 + (int) (::getpid() % 100);

    // Process 12345 starts at 145 and tries up to 194. The loop ends at the first display that
    // answers; after 50 failures displayName is still empty.
    for (int n = first; n < first + 50 && displayName.isEmpty(); ++n)
    {
        server = std::make_unique<Server>();

        // -displayfd 1 sends the display number to standard output, the one stream captured here,
        // so reading it also waits until the server is ready.
        if (! server->process.start (juce::StringArray { xvfb.getFullPathName(), ":" + juce::String (n), "-displayfd", "1",
                                                        "-screen", "0", "1280x800x24", "-nolisten", "tcp" },
                                     juce::ChildProcess::wantStdOut))
            return;

        juce::String number;
        char c = 0;

        // The number is the first line of its output; a failed start closes the pipe.
        while (server->process.readProcessOutput (&c, 1) == 1 && c != '\n')
            number += c;

        // After a failed start the pipe closes with nothing read, so the number is empty and the
        // next one is tried.
        if (number == juce::String (n))
            displayName = ":" + number;
    }

    if (displayName.isEmpty())
        return;

    // The handler belongs to the whole process and stays installed. A second VirtualDisplay gets
    // our own function back as the previous one; storing that in otherErrors would make
    // ignoreGoneWindows call itself without end.
    if (const auto previous = XSetErrorHandler (ignoreGoneWindows); previous != ignoreGoneWindows)
        otherErrors = previous;
    connection = XOpenDisplay (displayName.toRawUTF8());

    // A desktop session's window manager has made these before any program
    // starts, and JUCE only uses them when they exist (without them its windows
    // cannot be asked to close).
    if (connection != nullptr)
        for (auto* atom : { "WM_PROTOCOLS", "WM_DELETE_WINDOW", "WM_TAKE_FOCUS", "_NET_WM_PING" })
            XInternAtom (x (connection), atom, False);

    if (connection == nullptr || windowManager.isEmpty())
        return;

    // env sets DISPLAY for the child alone, so the variable of the test process is left as it is.
    juce::StringArray command { "/usr/bin/env", "DISPLAY=" + displayName };

    if (windowManager == "openbox")       command.addArray ({ "/usr/bin/openbox", "--sm-disable" });
    else if (windowManager == "metacity") command.addArray ({ "/usr/bin/metacity", "--no-composite" });
    else if (windowManager == "xfwm4")    command.addArray ({ "/usr/bin/xfwm4", "--compositor=off" });

    manager = std::make_unique<Server>();

    // A size of 2 means that no branch above knew the name; env would then run without a program
    // to start. The flags of 0 ask for none of the manager's output, which nobody here would read.
    if (command.size() == 2 || ! hasWindowManager (windowManager) || ! manager->process.start (command, 0))
    {
        XCloseDisplay (x (connection));
        connection = nullptr;
        return;
    }

    // A window manager announces itself on the root window once it runs.
    const auto check = XInternAtom (x (connection), "_NET_SUPPORTING_WM_CHECK", False);
    const auto deadline = juce::Time::getMillisecondCounter() + 30000;

    for (;;)
    {
        Atom type = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        // The call also succeeds when the property is missing, with a count of 0, so the count has
        // to be checked too.
        const auto found = XGetWindowProperty (x (connection), DefaultRootWindow (x (connection)), check, 0, 1, False,
                                               XA_WINDOW, &type, &format, &count, &after, &data) == Success
                           && count == 1;

        if (data != nullptr)
            XFree (data);

        if (found)
            break;

        // A window manager that has already ended is given up at once rather than after the full
        // 30 seconds.
        if (juce::Time::getMillisecondCounter() > deadline || ! manager->process.isRunning())
        {
            XCloseDisplay (x (connection));
            connection = nullptr;
            return;
        }

        juce::Thread::sleep (20);
    }
}

VirtualDisplay::~VirtualDisplay()
{
    // The connection is closed while the server still runs: Xlib ends the whole process when it
    // finds its server gone. The window manager goes next, and the server it draws on last.
    if (connection != nullptr)
        XCloseDisplay (x (connection));

    if (manager != nullptr)
        manager->process.kill();

    server->process.kill();
}

// Looks every 50 ms until a viewable window has the title, and at least once even with a timeout
// of 0. Gives 0 when the time is up.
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

// Waits for a window to go, not to come: it returns true at the first look that finds none, so
// called before the window has opened it succeeds at once. A window that is merely hidden counts
// as gone.
bool VirtualDisplay::noWindowTitled (const juce::String& title, int timeoutMs) const
{
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

    while (search (x (connection), DefaultRootWindow (x (connection)), title) != 0)
    {
        if (juce::Time::getMillisecondCounter() > deadline)
            return false;

        juce::Thread::sleep (50);
    }

    return true;
}

// Each part is asked for separately, so a window that goes half way leaves the remaining fields at
// their defaults.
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

        // Both flags must be set. A window with only a minimum size fails the comparison and is
        // reported without limits.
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

// Asks the program to close the window, as a click on its close button does, and leaves the
// decision to the program. It does not wait for the outcome; noWindowTitled can.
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
    // No reply is read here, so without the flush the event could stay in Xlib's buffer.
    XFlush (display);
}

// Runs one xdotool command on this display and waits up to 10 seconds for it. Its result is not
// passed on, so a test has to check the effect itself.
void VirtualDisplay::xdotool (const juce::StringArray& words) const
{
    juce::ChildProcess tool;
    juce::StringArray command { "/usr/bin/env", "DISPLAY=" + displayName, "xdotool" };
    command.addArray (words);
    tool.start (command);
    tool.waitForProcessToFinish (10000);
}

void VirtualDisplay::click (unsigned long window, int px, int py) const
{
    // Both actions go into one command, so the pointer is in place before the press. The position
    // counts from the window's top left corner, and button 1 is the left one.
    xdotool ({ "mousemove", "--window", juce::String ((juce::int64) window), juce::String (px), juce::String (py), "click", "1" });
}

void VirtualDisplay::keys (const juce::StringArray& names) const
{
    // Leaves 60 ms between keystrokes; the names are xdotool's, such as Return or ctrl+a.
    juce::StringArray words { "key", "--delay", "60" };
    words.addArray (names);
    xdotool (words);
}

void VirtualDisplay::move (unsigned long window, int px, int py) const
{
    // --sync makes xdotool wait for the window to move, so the new position can be read
    // afterwards.
    xdotool ({ "windowmove", "--sync", juce::String ((juce::int64) window), juce::String (px), juce::String (py) });
}

// Reads the process id that the program itself put on its window, and gives 0 when there is none.
int VirtualDisplay::processOf (unsigned long window) const
{
    auto* display = x (connection);
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    int pid = 0;

    if (XGetWindowProperty (display, window, XInternAtom (display, "_NET_WM_PID", False), 0, 1, False, XA_CARDINAL,
                            &type, &format, &count, &after, &data) == Success && count == 1 && format == 32)
        pid = (int) *reinterpret_cast<unsigned long*> (data);

    if (data != nullptr)
        XFree (data);

    return pid;
}

// Gives the names of the actions that the window manager allows on this window, at most 64. The
// list is empty when the property is missing, as the format is then 0.
juce::StringArray VirtualDisplay::allowedActions (unsigned long window) const
{
    auto* display = x (connection);
    juce::StringArray names;
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;

    // The window manager puts the property on the client window it manages.
    if (XGetWindowProperty (display, window, XInternAtom (display, "_NET_WM_ALLOWED_ACTIONS", False), 0, 64, False, XA_ATOM,
                            &type, &format, &count, &after, &data) == Success && format == 32)
    {
        const auto* atoms = reinterpret_cast<Atom*> (data);

        for (unsigned long i = 0; i < count; ++i)
            if (auto* name = XGetAtomName (display, atoms[i]))
            {
                // The name is copied into the list before Xlib's own buffer is freed.
                names.add (name);
                XFree (name);
            }
    }

    if (data != nullptr)
        XFree (data);

    return names;
}

juce::Image VirtualDisplay::capture (unsigned long window) const
{
    // The size is read afresh for each picture, so a resized window is captured at its present
    // size.
    const auto i = info (window);
    return imageOf (x (connection), window, i.width, i.height);
}
}
