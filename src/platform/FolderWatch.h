#pragma once

#include <juce_core/juce_core.h>

#include <memory>

namespace platform
{
    /** Notices changes in a set of folders without looking at them: an entry
        added, removed, renamed, written or given other rights in a watched
        folder, or the folder itself removed or moved away. Where the system
        cannot watch (or cannot watch one of the folders), every question
        reports a change, so that callers simply look again. */
    class FolderWatch
    {
    public:
        FolderWatch();
        ~FolderWatch();

        /** Adds a folder; a missing one is left out, one already watched stays as it is. */
        void watch (const juce::File& folder);

        /** A count that is higher than any earlier answer whenever something
            changed in a watched folder in between, and equal otherwise. */
        juce::uint64 changes();

    private:
        // What each system watches with: an inotify queue on Linux, a kqueue
        // and the watched folders' and files' descriptors on macOS.
        struct State;
        std::unique_ptr<State> state;

        JUCE_DECLARE_NON_COPYABLE (FolderWatch)
    };
}
