#include "DigestCache.h"

#include "install/Sha256.h"

juce::String DigestCache::digestOf (const juce::File& file)
{
    const std::lock_guard<std::mutex> guard (lock);

    const auto size = file.getSize();
    const auto modified = file.getLastModificationTime();
    auto& entry = entries[file.getFullPathName()];

    if (entry.digest.isEmpty() || entry.size != size || entry.modified != modified)
        entry = Entry { size, modified, sha256OfFile (file) };

    return entry.digest;
}
