#include "platform/TerminationSignals.h"

#include "platform/posix/SignalPipe.h"

#include <dispatch/dispatch.h>

namespace platform
{
    namespace
    {
        struct PipeWatch
        {
            int readEnd;
            std::function<void (int)> onRequest;
        };

        void readable (void* context)
        {
            const auto* watch = static_cast<const PipeWatch*> (context);
            readSignalNumbers (watch->readEnd, watch->onRequest);
        }
    }

    bool routeTerminationRequests (std::function<void (int)> onRequest)
    {
        // The main queue is drained by the application's run loop on the main
        // thread, which is JUCE's message thread on macOS.
        return routeSignalsIntoPipe ([onRequest] (int readEnd)
        {
            // Like the signal handlers, the watch stays for the rest of the process's life.
            auto* watch = new PipeWatch { readEnd, onRequest };
            auto source = dispatch_source_create (DISPATCH_SOURCE_TYPE_READ, (uintptr_t) readEnd, 0, dispatch_get_main_queue());
            dispatch_set_context (source, watch);
            dispatch_source_set_event_handler_f (source, readable);
            dispatch_resume (source);
        });
    }
}
