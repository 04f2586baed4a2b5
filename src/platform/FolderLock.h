#pragma once

#include <juce_core/juce_core.h>

namespace platform
{
    /** An exclusive lock on a folder itself, taken by every process and user
        that changes what lies in it (plug-ins beside each other, the
        application folder, a release), so that their changes never
        interleave. The lock belongs to the folder, not to a user, and goes
        with the process however it ends. Shell scripts take the same lock
        with lockDescriptorCommand (Locations.h). */
    class FolderLock
    {
    public:
        /** Waits up to `waitMs` for the lock. */
        FolderLock (const juce::File& folder, int waitMs);
        ~FolderLock();

        /** False when the folder could not be opened or another holder kept
            the lock for the whole wait. */
        bool isLocked() const noexcept { return fd >= 0; }

    private:
        int fd = -1;

        JUCE_DECLARE_NON_COPYABLE (FolderLock)
    };
}
