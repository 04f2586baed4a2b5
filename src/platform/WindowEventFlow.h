#pragma once

#include <memory>

namespace platform
{
    /** While it lives, no event of the window system waits unseen for the
        next one. A window system's client library may read events ahead into
        a queue of its own whenever a call of the framework waits for an
        answer; the framework's loop watches only the connection, so an event
        read ahead that way, such as the window manager's request to close the
        window, would wait until some other event arrived, in an idle window
        for ever. Create it on the message thread. */
    class WindowEventFlow
    {
    public:
        WindowEventFlow();
        ~WindowEventFlow();

    private:
        struct Impl;
        std::unique_ptr<Impl> impl;
    };
}
