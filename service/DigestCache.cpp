/*
 * Finds or makes the path's slot under the map's lock, then hashes under the slot's own lock if
 * the file's identity has changed.
 */
#include "DigestCache.h"

#include "install/Sha256.h"

juce::String DigestCache::digestOf (const juce::String& path, const platform::ReadOnlyFile& file)
{
    Slot* slot = nullptr;
    {
        const std::lock_guard<std::mutex> guard (slotsLock);
        slot = &slots[path];
    }

    const std::lock_guard<std::mutex> guard (slot->lock);

    // An empty digest is computed again on the next call.
    if (slot->digest.isEmpty() || slot->identity != file.identity())
    {
        slot->identity = file.identity();
        slot->digest = sha256OfFile (file);
    }

    return slot->digest;
}
