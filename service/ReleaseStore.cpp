/*
 * Finds the newest archive of a product for a platform, and files of the downloads folder by name.
 * The constructor makes one listing for each known product and platform; latest answers from it
 * while the watch's change count stands still, and otherwise scans the folder and keeps the
 * result. listingsLock guards the kept results only: the vector and its names and folders do not
 * change after construction, so they are read without it.
 */
#include "ReleaseStore.h"

#include "catalog/Product.h"
#include "catalog/Version.h"

#include <algorithm>

ReleaseStore::ReleaseStore (juce::File rootFolder) : root (std::move (rootFolder))
{
    for (auto& p : products())
        for (auto* platform : { "mac", "linux" })
            listings.push_back ({ p.id, platform, productFolder (p.id, platform), std::nullopt, std::nullopt });
}

juce::File ReleaseStore::productFolder (const juce::String& productId, const juce::String& platform) const
{
    return root.getChildFile ("products").getChildFile (productId).getChildFile (platform);
}

// Watches the folder and each folder above it up to the root, so that the
// folder's own creation, removal or renaming is noticed as well.
void ReleaseStore::watchDownTo (const juce::File& folder) const
{
    // For products/x/mac this watches that folder, then products/x, then products; the root
    // follows after the loop.
    for (auto f = folder; f != root && f.isAChildOf (root); f = f.getParentDirectory())
        watch.watch (f);

    watch.watch (root);
}

juce::uint64 ReleaseStore::changes() const
{
    return watch.changes();
}

bool ReleaseStore::isKnownPlatform (const juce::String& platform)
{
    return platform == "mac" || platform == "linux";
}

std::optional<ReleaseStore::Release> ReleaseStore::latest (const juce::String& productId, const juce::String& platform) const
{
    const auto kept = std::find_if (listings.begin(), listings.end(), [&] (const Listing& l)
    {
        return l.productId == productId && l.platform == platform;
    });

    // An unknown product or platform is scanned for on each call and never kept, so odd names
    // cannot make the listings grow.
    if (kept == listings.end())
        return newestIn (productFolder (productId, platform));

    // Counted before looking: a change made while looking raises the count again.
    const auto seen = watch.changes();
    {
        const std::lock_guard<std::mutex> guard (listingsLock);

        // `seen` starts empty and equals no count, so the first call always scans.
        if (kept->seen == seen)
            return kept->newest;
    }

    // Watching must begin before the scan, or a file copied in between would go unnoticed. The
    // scan runs without the lock, so other callers are not held up by the disk.
    watchDownTo (kept->folder);
    auto newest = newestIn (kept->folder);

    const std::lock_guard<std::mutex> guard (listingsLock);
    kept->seen = seen;
    kept->newest = newest;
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

        // For the first file `order` is 1, so `best` is not looked into while empty. Between "1.0"
        // and "1.0.0" the latter wins, whichever is listed first.
        if (order > 0 || (order == 0 && version > best->version))
            best = Release { version, file };
    }

    return best;
}

std::optional<juce::File> ReleaseStore::download (const juce::String& name) const
{
    // With no slash in the set and no leading dot, a name cannot be ".." or a path, nor reach a
    // hidden file.
    if (name.isEmpty() || name.startsWithChar ('.')
        || ! name.containsOnly ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789._-"))
        return std::nullopt;

    const auto folder = root.getChildFile ("downloads");
    const auto file = folder.getChildFile (name);

    // A link is refused even inside the folder, since its target may lie elsewhere.
    if (! file.existsAsFile() || file.isSymbolicLink() || ! file.isAChildOf (folder))
        return std::nullopt;

    return file;
}
