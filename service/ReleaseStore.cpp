#include "ReleaseStore.h"

#include "catalog/Version.h"

ReleaseStore::ReleaseStore (juce::File rootFolder) : root (std::move (rootFolder)) {}

bool ReleaseStore::isKnownPlatform (const juce::String& platform)
{
    return platform == "mac" || platform == "linux";
}

std::optional<ReleaseStore::Release> ReleaseStore::latest (const juce::String& productId, const juce::String& platform) const
{
    const auto folder = root.getChildFile ("products").getChildFile (productId).getChildFile (platform);
    std::optional<Release> best;

    for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*.zip", juce::File::findFiles))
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
