#pragma once

#include <juce_core/juce_core.h>

namespace platform
{
    /** An exclusive lock on a folder for this user, taken by each of the
        user's processes that changes what lies in it (plug-ins beside each
        other, the application folder, a release), so that their changes
        never interleave. The lock is a file in a folder only this user may
        change, named after the folder's device and inode, not the folder
        itself: anyone who may read a folder could lock that and hold the
        user's installs up for good. It goes with the process however it
        ends. */
    class FolderLock
    {
    public:
        /** Waits up to `waitMs` for the lock. */
        FolderLock (const juce::File& folder, int waitMs);
        ~FolderLock();

        /** False when there is no lock file (see hasLockFile) or another
            holder kept the lock for the whole wait. */
        bool isLocked() const noexcept { return locked; }

        /** False when the lock file could not be made or opened. */
        bool hasLockFile() const noexcept { return fd >= 0; }

        /** The file whose lock stands for the folder's, the same whatever
            path leads to the folder: in a `locks` folder beside the private
            temporary folder (Locations.h), made the user's alone on demand.
            An invalid File when the folder or that place cannot be had. */
        static juce::File lockFileFor (const juce::File& folder);

    private:
        int fd = -1;
        bool locked = false;

        JUCE_DECLARE_NON_COPYABLE (FolderLock)
    };
}
