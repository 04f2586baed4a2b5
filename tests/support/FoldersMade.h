#pragma once

#include <juce_core/juce_core.h>

namespace test
{
    /** Notes every folder made in (or moved into) a folder while this object
        lives, by any process, so that a test can tell that one never appeared
        even when it was removed again (inotify). */
    class FoldersMade
    {
    public:
        explicit FoldersMade (const juce::File& folder);
        ~FoldersMade();

        /** False when the folder cannot be watched. */
        bool isWatching() const noexcept { return watch >= 0; }

        /** The names of the folders made there so far. */
        juce::StringArray names();

    private:
        int queue = -1, watch = -1;
        juce::StringArray seen;
        JUCE_DECLARE_NON_COPYABLE (FoldersMade)
    };
}
