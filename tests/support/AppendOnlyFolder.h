#pragma once

#include <juce_core/juce_core.h>

namespace test
{
    /** Makes a folder append-only while it lives: entries may be added to it,
        but the system refuses, even to root, to rename or delete any (EPERM),
        as macOS refuses changes to a guarded application. isSet() is false
        where the file system has no such attribute. */
    class AppendOnlyFolder
    {
    public:
        explicit AppendOnlyFolder (const juce::File& folder);
        ~AppendOnlyFolder();

        bool isSet() const noexcept { return set; }

    private:
        bool change (bool on) const;

        juce::File folder;
        bool set = false;
        JUCE_DECLARE_NON_COPYABLE (AppendOnlyFolder)
    };
}
