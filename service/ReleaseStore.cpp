#include "ReleaseStore.h"

#include "catalog/Version.h"

#include <chrono>

namespace
{
    // A folder's time comes from a clock that may tick coarsely (on some file
    // systems by whole seconds): a folder changed twice within one tick keeps
    // the time of the first change. So a listing is kept only once the folder
    // has stayed unchanged for longer than any such tick.
    constexpr juce::int64 settleNs = 2000000000;

    juce::int64 nowNs()
    {
        using namespace std::chrono;
        return duration_cast<nanoseconds> (system_clock::now().time_since_epoch()).count();
    }
}

ReleaseStore::ReleaseStore (juce::File rootFolder) : root (std::move (rootFolder)) {}

bool ReleaseStore::isKnownPlatform (const juce::String& platform)
{
    return platform == "mac" || platform == "linux";
}

std::optional<ReleaseStore::Release> ReleaseStore::latest (const juce::String& productId, const juce::String& platform) const
{
    const auto folder = root.getChildFile ("products").getChildFile (productId).getChildFile (platform);
    const auto key = folder.getFullPathName();
    const auto identity = platform::identityOf (folder);

    if (! identity)
        return std::nullopt;

    {
        const std::lock_guard<std::mutex> guard (listingsLock);
        const auto kept = listings.find (key);

        if (kept != listings.end() && kept->second.folder == *identity)
            return kept->second.newest;
    }

    auto newest = newestIn (folder);

    if (identity->modifiedNs < nowNs() - settleNs)
    {
        const std::lock_guard<std::mutex> guard (listingsLock);
        listings[key] = Listing { *identity, newest };
    }

    return newest;
}

std::optional<ReleaseStore::Release> ReleaseStore::newestIn (const juce::File& folder)
{
    std::optional<Release> best;

    for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*.zip", juce::File::findFiles | juce::File::ignoreHiddenFiles))
    {
        const auto file = entry.getFile();
        const auto version = file.getFileNameWithoutExtension();

        // Equal numbers in different spellings ("1.0", "1.0.0") are decided by name, so the choice never wavers.
        const auto order = best ? compareVersions (version, best->version) : 1;

        if (order > 0 || (order == 0 && version > best->version))
            best = Release { version, file };
    }

    return best;
}

std::optional<juce::File> ReleaseStore::download (const juce::String& name) const
{
    if (name.isEmpty() || name.startsWithChar ('.')
        || ! name.containsOnly ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789._-"))
        return std::nullopt;

    const auto folder = root.getChildFile ("downloads");
    const auto file = folder.getChildFile (name);

    if (! file.existsAsFile() || file.isSymbolicLink() || ! file.isAChildOf (folder))
        return std::nullopt;

    return file;
}
