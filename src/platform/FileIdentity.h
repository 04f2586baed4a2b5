#pragma once

#include <juce_core/juce_core.h>

#include <optional>

namespace platform
{
    /** What tells one version of a file or folder from another without reading
        it: the device and inode it lives at, its size and its modification time
        in nanoseconds. A file published by rename gets a new inode; a folder's
        time moves on whenever an entry in it is added, removed or renamed. */
    struct FileIdentity
    {
        juce::uint64 device = 0;
        juce::uint64 inode = 0;
        juce::int64 size = 0;
        juce::int64 modifiedNs = 0;

        bool operator== (const FileIdentity& other) const noexcept
        {
            return device == other.device && inode == other.inode
                && size == other.size && modifiedNs == other.modifiedNs;
        }

        bool operator!= (const FileIdentity& other) const noexcept { return ! operator== (other); }
    };

    /** The identity of what the path names now (following symbolic links), or
        nothing when there is nothing there. */
    std::optional<FileIdentity> identityOf (const juce::File& file);
}
