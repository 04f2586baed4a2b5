#pragma once

#include "platform/Subprocess.h"

#include <juce_core/juce_core.h>

#include <thread>

namespace test
{
    /** Another process (util-linux's flock), started after the words of
        `asUser` (a command that runs it as another user, or none), holding a
        flock on `locked` for `seconds`; once it has let go, "released" is
        written into `record`. Constructed once that process holds the lock;
        the destructor waits for it to end. */
    class HeldFolder
    {
    public:
        HeldFolder (const juce::File& locked, const juce::File& record, int seconds, const juce::StringArray& asUser = {});
        ~HeldFolder();

        /** False when the other process never got hold of the lock. */
        bool isHeld() const noexcept { return held; }

    private:
        std::thread holder;
        bool held = false;
    };
}
