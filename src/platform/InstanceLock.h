#pragma once

#include <juce_core/juce_core.h>

namespace platform
{
    /** A lock held by one process at a time, through a lock file in a folder
        of the current user's: one instance per user, whatever other users run.
        The lock goes with the process, also when it dies. */
    class InstanceLock
    {
    public:
        explicit InstanceLock (juce::File lockFile);
        ~InstanceLock();

        enum class Outcome
        {
            acquired,   // this object holds the lock (perhaps already did)
            busy,       // another process holds it
            unavailable // the lock file cannot be opened, so nothing can be told
        };

        Outcome tryAcquire();

    private:
        juce::File file;
        int fd = -1;

        JUCE_DECLARE_NON_COPYABLE (InstanceLock)
    };
}
