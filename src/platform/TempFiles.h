#pragma once

#include <juce_core/juce_core.h>

namespace platform
{
    /** A new, empty file with a random name in a folder, claimed by this
        object for as long as it lives and deleted with it. A claim is held by
        the operating system (a lock on the open file), so it ends with the
        process however the process ends, and removeUnclaimedFiles can tell
        leftovers of a killed process from files a running job still uses. */
    class ClaimedFile
    {
    public:
        ClaimedFile (const juce::File& folder, const juce::String& prefix, const juce::String& suffix);
        ~ClaimedFile();

        /** False when no file could be made. */
        bool isValid() const noexcept { return fd >= 0; }

        const juce::File& getFile() const noexcept { return file; }

    private:
        juce::File file;
        int fd = -1;

        JUCE_DECLARE_NON_COPYABLE (ClaimedFile)
    };

    /** A file at a name of the caller's choosing, held by this object for as
        long as it lives and left in place after: while it is held, no other
        HeldFile, of this process or another, holds it. The hold is a lock on
        the open file, as ClaimedFile's, so it ends with the process however
        the process ends. */
    class HeldFile
    {
    public:
        /** Holds the file, made empty first when missing; nothing is held when
            another holder has it or it cannot be opened as a regular file. */
        explicit HeldFile (const juce::File& file);
        ~HeldFile();

        bool isHeld() const noexcept { return fd >= 0; }

        const juce::File& getFile() const noexcept { return file; }

        /** Deletes the file while still holding it, so that no other holder
            can take the name in between; the hold then ends. */
        void remove();

    private:
        juce::File file;
        int fd = -1;

        JUCE_DECLARE_NON_COPYABLE (HeldFile)
    };

    /** Deletes the files of the folder named prefix + anything + suffix that
        no ClaimedFile of any process holds. */
    void removeUnclaimedFiles (const juce::File& folder, const juce::String& prefix, const juce::String& suffix);

    /** A new folder in `parent` named `prefix` + a random part, that only
        this user may enter (mode 0700), claimed by this object for as long as
        it lives, as a ClaimedFile is, and deleted with all it holds when this
        object goes. */
    class ClaimedFolder
    {
    public:
        ClaimedFolder (const juce::File& parent, const juce::String& prefix);
        ~ClaimedFolder();

        /** False when no folder could be made. */
        bool isValid() const noexcept { return fd >= 0; }

        const juce::File& getFile() const noexcept { return folder; }

    private:
        juce::File folder;
        int fd = -1;

        JUCE_DECLARE_NON_COPYABLE (ClaimedFolder)
    };

    /** Deletes what lies in `parent` named `prefix` + anything, folders with
        all they hold, unless a ClaimedFolder of any process holds it (or it
        is another user's, which this user may not open). */
    void removeUnclaimedFolders (const juce::File& parent, const juce::String& prefix);
}
