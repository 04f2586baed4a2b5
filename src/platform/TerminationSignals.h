#pragma once

#include <functional>

namespace platform
{
    /** From now on a request to end the process from outside (a logout or a
        shutdown, `kill`, Ctrl-C in the terminal that started it) no longer
        ends it at once: `onRequest` runs on the message thread instead, with
        the signal's number, so that the application can end in its own order.
        Call it once, on the message thread, after the message loop exists;
        false when the requests could not be routed (they then end the
        process as before). */
    bool routeTerminationRequests (std::function<void (int signalNumber)> onRequest);
}
