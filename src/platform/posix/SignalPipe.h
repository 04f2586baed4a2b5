#pragma once

#include <functional>

namespace platform
{
    /** Makes SIGTERM, SIGHUP and SIGINT write their number into a pipe rather
        than end the process. `watch` is given the pipe's read end (it does not
        block) before the first signal is routed, to have the message loop
        watch it. Once only; false when the pipe or a handler could not be set up. */
    bool routeSignalsIntoPipe (const std::function<void (int readEnd)>& watch);

    /** Reads the numbers waiting in the pipe and hands each to `onSignal`. */
    void readSignalNumbers (int readEnd, const std::function<void (int signalNumber)>& onSignal);
}
