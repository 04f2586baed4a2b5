#include "platform/TerminationSignals.h"

#include <juce_events/juce_events.h>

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

    bool routeTerminationRequests (std::function<void (int)> onRequest)
    {
        int ends[2];

        if (writeEnd >= 0 || ::pipe2 (ends, O_CLOEXEC | O_NONBLOCK) != 0)
            return false;

        writeEnd = ends[1];
        const auto readEnd = ends[0];

        juce::LinuxEventLoop::registerFdCallback (readEnd, [readEnd, onRequest] (int)
        {
            unsigned char numbers[16];
            const auto count = ::read (readEnd, numbers, sizeof (numbers));

            for (ssize_t i = 0; i < count; ++i)
                onRequest ((int) numbers[i]);
        });

        struct sigaction action {};
        action.sa_handler = forward;
        action.sa_flags = SA_RESTART;
        sigemptyset (&action.sa_mask);

        bool routed = true;

        for (const auto number : { SIGTERM, SIGHUP, SIGINT })
            routed = ::sigaction (number, &action, nullptr) == 0 && routed;

        return routed;
    }
}
