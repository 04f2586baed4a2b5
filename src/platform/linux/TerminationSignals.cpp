#include "platform/TerminationSignals.h"

#include "platform/posix/SignalPipe.h"

#include <juce_events/juce_events.h>

namespace platform
{
    bool routeTerminationRequests (std::function<void (int)> onRequest)
    {
        // JUCE's own event loop watches the pipe, so each request runs on the message thread.
        return routeSignalsIntoPipe ([onRequest] (int readEnd)
        {
            juce::LinuxEventLoop::registerFdCallback (readEnd, [readEnd, onRequest] (int)
            {
                readSignalNumbers (readEnd, onRequest);
            });
        });
    }
}
