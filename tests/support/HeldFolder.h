#pragma once

#include "platform/Subprocess.h"

#include <juce_core/juce_core.h>

#include <thread>

namespace test
{
    /** Another process (util-linux's flock) holding the lock of FolderLock.h
        on a folder for `seconds`, then writing "released" into `record` and
        letting go. Constructed once that process holds the lock; the
        destructor waits for it to end. */
    class HeldFolder
    {
    public:
        HeldFolder (const juce::File& folder, const juce::File& record, int seconds);
        ~HeldFolder();

        /** False when the other process never got hold of the lock. */
        bool isHeld() const noexcept { return held; }

    private:
        std::thread holder;
        bool held = false;
    };
}
