#pragma once

#include <juce_core/juce_core.h>

namespace platform
{
    /** A regular file opened for reading only and read at any offset, without a
        shared position, so that several threads can read it at once. It keeps
        reading the file it opened even when the path is replaced by rename
        meanwhile. It is never mapped into memory: a mapped file cut short by
        another process kills the reader with a signal, where a read just fails. */
    class ReadOnlyFile
    {
    public:
        /** What tells one version of a file from another without reading it:
            the device and inode it lives at (a file published by rename gets a
            new inode), its size, and its modification and status-change times
            in nanoseconds (a copy that keeps the old modification time, such
            as cp -p over the old file, still changes the latter). */
        struct Identity
        {
            juce::uint64 device = 0;
            juce::uint64 inode = 0;
            juce::int64 size = 0;
            juce::int64 modifiedNs = 0;
            juce::int64 changedNs = 0;

            bool operator== (const Identity& other) const noexcept
            {
                return device == other.device && inode == other.inode
                    && size == other.size && modifiedNs == other.modifiedNs && changedNs == other.changedNs;
            }

            bool operator!= (const Identity& other) const noexcept { return ! operator== (other); }
        };

        /** Opens the file; see isOpen() for whether that worked. */
        explicit ReadOnlyFile (const juce::File& file);
        ~ReadOnlyFile();

        /** False when the path cannot be opened or names no regular file. */
        bool isOpen() const noexcept { return handle >= 0; }

        /** The opened file's identity, taken as it was opened. */
        const Identity& identity() const noexcept { return opened; }

        /** Whether the opened file is still as it was opened: false once it has
            been written to, cut short or grown in place, or had its times set.
            Another file renamed over its path, or a link to it made or
            removed, leaves its bytes and this alone. */
        bool isUnchanged() const;

        /** Reads up to `bytes` bytes at `offset` into `buffer`. Returns how many
            were read, 0 at the end of the file, -1 when reading fails. */
        juce::int64 read (juce::int64 offset, void* buffer, size_t bytes) const;

        /** The whole file, at the size it was opened with, for a small file
            read at once. False when it is not open, is larger than `limit`
            bytes, or cannot be read whole. */
        bool readAll (juce::MemoryBlock& into, juce::int64 limit) const;

    private:
        int handle = -1;
        Identity opened;
        juce::uint64 openedLinks = 0;

        JUCE_DECLARE_NON_COPYABLE (ReadOnlyFile)
    };
}
