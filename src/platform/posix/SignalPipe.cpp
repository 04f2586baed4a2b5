#include "platform/posix/SignalPipe.h"

#include "platform/posix/Descriptors.h"

#include <cerrno>
#include <csignal>

#include <fcntl.h>
#include <unistd.h>

namespace platform
{
namespace
{
    int writeEnd = -1;

    // Only async-signal-safe calls here: the signal's number goes through
    // a pipe that the message loop watches.
    void forward (int signalNumber)
    {
        const auto savedErrno = errno;
        const auto byte = (unsigned char) signalNumber;
        [[maybe_unused]] const auto written = ::write (writeEnd, &byte, 1);
        errno = savedErrno;
    }
}

bool routeSignalsIntoPipe (const std::function<void (int)>& watch)
{
    int ends[2];

    if (writeEnd >= 0 || ! openPipe (ends))
        return false;

    // A burst of signals must never block the handler, nor the loop's reading.
    ::fcntl (ends[0], F_SETFL, ::fcntl (ends[0], F_GETFL) | O_NONBLOCK);
    ::fcntl (ends[1], F_SETFL, ::fcntl (ends[1], F_GETFL) | O_NONBLOCK);

    writeEnd = ends[1];
    watch (ends[0]);

    struct sigaction action {};
    action.sa_handler = forward;
    action.sa_flags = SA_RESTART;
    sigemptyset (&action.sa_mask);

    bool routed = true;

    for (const auto number : { SIGTERM, SIGHUP, SIGINT })
        routed = ::sigaction (number, &action, nullptr) == 0 && routed;

    return routed;
}

void readSignalNumbers (int readEnd, const std::function<void (int)>& onSignal)
{
    unsigned char numbers[16];
    const auto count = ::read (readEnd, numbers, sizeof (numbers));

    for (ssize_t i = 0; i < count; ++i)
        onSignal ((int) numbers[i]);
}
}
