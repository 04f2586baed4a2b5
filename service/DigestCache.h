#pragma once

#include "platform/ReadOnlyFile.h"

#include <map>
#include <mutex>

/** SHA-256 digests of served files, each computed once for each version of a
    file (its identity) and kept until the file changes. Every path has a slot
    of its own, so the first digest of a large archive holds up only the
    requests for that same file, which need it anyway. */
class DigestCache
{
public:
    /** The digest of the open file, which was opened from `path`; empty when
        it cannot be read whole. */
    juce::String digestOf (const juce::String& path, const platform::ReadOnlyFile& file);

private:
    struct Slot
    {
        std::mutex lock;
        platform::ReadOnlyFile::Identity identity;
        juce::String digest;
    };

    std::mutex slotsLock;
    std::map<juce::String, Slot> slots; // never erased, so a slot stays where it is
};
