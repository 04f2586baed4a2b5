#include "install/ArchiveUnpack.h"

#include "install/BundleLinks.h"
#include "install/ZipEntryCheck.h"

#include <filesystem>

namespace
{
    bool isInside (const juce::File& file, const juce::File& folder)
    {
        std::error_code ec;
        const auto real = std::filesystem::canonical (file.getFullPathName().toStdString(), ec);
        const auto top = std::filesystem::canonical (folder.getFullPathName().toStdString(), ec);
        return ! ec && juce::File (real.string()).isAChildOf (juce::File (top.string()));
    }

    // JUCE does not carry the archive's Unix modes over; execute bits matter
    // for the plug-in binaries inside the bundles.
    void restoreExecuteBits (const juce::ZipFile& zip, const juce::File& folder)
    {
        for (int i = 0; i < zip.getNumEntries(); ++i)
        {
            const auto* entry = zip.getEntry (i);

            if (entry == nullptr || entry->isSymbolicLink)
                continue;

            const auto mode = entry->externalFileAttributes >> 16;
            const auto file = folder.getChildFile (entry->filename);

            if ((mode & 0111) != 0 && file.existsAsFile() && ! file.isSymbolicLink() && isInside (file, folder))
                file.setExecutePermission (true);
        }
    }

    // JUCE's unpacking does not check its writes, so a full disk (or a damaged
    // stream that ends early) would leave short files that look unpacked.
    bool unpackedWhole (const juce::ZipFile& zip, const juce::File& folder)
    {
        for (int i = 0; i < zip.getNumEntries(); ++i)
        {
            const auto* entry = zip.getEntry (i);
            const auto name = entry->filename.replaceCharacter ('\\', '/');

            if (entry->isSymbolicLink || name.isEmpty() || name.endsWithChar ('/'))
                continue;

            const auto file = folder.getChildFile (name);

            if (! file.existsAsFile() || file.isSymbolicLink() || file.getSize() != entry->uncompressedSize)
                return false;
        }

        return true;
    }
}

bool unpackArchive (const juce::File& zip, const juce::File& into)
{
    juce::ZipFile archive (zip);

    if (! zipEntryNamesAreSafe (zip, archive) || archive.uncompressTo (into, true).failed()
        || ! unpackedWhole (archive, into))
        return false;

    restoreExecuteBits (archive, into);
    return true;
}

// A bundle must be a real folder whose links all stay inside it: it is
// copied whole into a folder that every user's plug-in hosts load from.
BundleState checkBundle (const juce::File& bundle)
{
    if (bundle.isSymbolicLink())
        return BundleState::unsafe;

    if (! bundle.isDirectory())
        return BundleState::absent;

    return bundleLinksStayInside (bundle) ? BundleState::usable : BundleState::unsafe;
}
