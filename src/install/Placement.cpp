#include "install/Installer.h"

#include "install/BundleLinks.h"
#include "install/Installed.h"
#include "install/MacAdmin.h"
#include "install/ZipEntryCheck.h"
#include "platform/FolderCheck.h"
#include "platform/Locations.h"
#include "platform/Subprocess.h"

#include <cstdio>
#include <filesystem>
#include <mutex>
#include <vector>

namespace
{
    constexpr const char* unpackPrefix = "ZAD-Azazozu-";
    std::mutex placementLock;

    // Deletes the unpacking folder on every way out of the placement.
    struct Cleanup
    {
        juce::File folder;
        ~Cleanup() { folder.deleteRecursively(); }
    };

    juce::String q (const juce::File& f)
    {
        return MacAdmin::q (f.getFullPathName());
    }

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

    // A bundle must be a real folder whose links all stay inside it: it is
    // copied whole into a folder that every user's plug-in hosts load from.
    enum class BundleState { absent, usable, unsafe };

    BundleState checkBundle (const juce::File& bundle)
    {
        if (bundle.isSymbolicLink())
            return BundleState::unsafe;

        if (! bundle.isDirectory())
            return BundleState::absent;

        return bundleLinksStayInside (bundle) ? BundleState::usable : BundleState::unsafe;
    }

    // New bundles are copied beside their destination first and swapped in by
    // renaming, so a copy that fails half way leaves the old bundle in place.
    // The names end in something other than the bundle suffix, so no plug-in
    // host takes them for plug-ins.
    juce::File stagingFor (const juce::File& destination)  { return destination.getSiblingFile ("." + destination.getFileName() + ".zav-new"); }
    juce::File retiredFor (const juce::File& destination)  { return destination.getSiblingFile ("." + destination.getFileName() + ".zav-old"); }

    struct Paths
    {
        juce::File vst3Source, vst3Destination, auSource, auDestination;
        bool auPresent = false;
    };

    juce::String placementScript (const Paths& p)
    {
        const auto vst3Folder = Installed::vst3Dir();
        const auto auFolder = Installed::auDir();

        struct Bundle { juce::File source, destination; };
        std::vector<Bundle> bundles { { p.vst3Source, p.vst3Destination } };
        if (p.auPresent)
            bundles.push_back ({ p.auSource, p.auDestination });

        // Folders and bundles get modes of their own, whatever umask the user runs with.
        juce::String script = "set -e; umask 022; mkdir -p " + q (vst3Folder);
        if (auFolder != juce::File())
            script << " " << q (auFolder);
        script << "; ";

        juce::String staged;
        for (auto& b : bundles)
            staged << " " << q (stagingFor (b.destination));

        script << "discard() { rm -rf" << staged << "; }; trap discard EXIT; ";

        // A swap cut short by a killed process left the old bundle aside: it goes back first.
        for (auto& b : bundles)
        {
            const auto dest = q (b.destination), fresh = q (stagingFor (b.destination)), old = q (retiredFor (b.destination));
            script << "if [ ! -e " << dest << " ] && [ ! -L " << dest << " ] && [ -d " << old << " ]; then mv -T " << old << " " << dest << "; fi; "
                   << "rm -rf " << fresh << " " << old << "; "
                   << platform::bundleCopyCommand() << " " << q (b.source) << " " << fresh << "; "
                   << "if [ -L " << fresh << " ] || [ ! -d " << fresh << " ]; then echo 'The copied plug-in is not a folder.' >&2; exit 1; fi; ";
        }

        script << "if [ \"$(id -u)\" = 0 ]; then chown -R " << platform::adminOwner() << staged << "; fi; "
               << "chmod -R u=rwX,go=rX" << staged << "; ";

        // Old bundle aside, new one in, old one gone; a failed swap puts the old one back.
        for (auto& b : bundles)
        {
            const auto dest = q (b.destination), fresh = q (stagingFor (b.destination)), old = q (retiredFor (b.destination));
            script << "if [ -e " << dest << " ] || [ -L " << dest << " ]; then mv -T " << dest << " " << old << "; fi; "
                   << "if ! mv -T " << fresh << " " << dest << "; then "
                   << "if [ -e " << old << " ] || [ -L " << old << " ]; then mv -T " << old << " " << dest << "; fi; exit 1; fi; "
                   << "rm -rf " << old << "; ";
        }

        return script + platform::pluginRescanCommand();
    }

    enum class Swap { done, copyFailed, inUse };

    Swap placeBundleDirectly (const juce::File& source, const juce::File& destination)
    {
        const auto staging = stagingFor (destination), retired = retiredFor (destination);

        // A swap cut short by a killed process left the old bundle aside: it goes back first.
        if (! destination.exists() && ! destination.isSymbolicLink() && retired.isDirectory() && ! retired.isSymbolicLink())
            retired.moveFileTo (destination);

        staging.deleteRecursively();
        retired.deleteRecursively();

        const auto copy = platform::runProcess ({ "/bin/sh", "-c", platform::bundleCopyCommand() + " " + q (source) + " " + q (staging) });

        if (! copy.succeeded())
        {
            staging.deleteRecursively();
            return Swap::copyFailed;
        }

        const auto path = [] (const juce::File& f) { return f.getFullPathName().toStdString(); };
        const bool hadOld = destination.exists() || destination.isSymbolicLink();

        if (hadOld && std::rename (path (destination).c_str(), path (retired).c_str()) != 0)
        {
            staging.deleteRecursively();
            return Swap::inUse;
        }

        if (std::rename (path (staging).c_str(), path (destination).c_str()) != 0)
        {
            if (hadOld)
                std::rename (path (retired).c_str(), path (destination).c_str());

            staging.deleteRecursively();
            return Swap::copyFailed;
        }

        retired.deleteRecursively();
        return Swap::done;
    }

    bool placeDirectly (const Product& product, const Paths& p, juce::String& error)
    {
        Installed::vst3Dir().createDirectory();

        switch (placeBundleDirectly (p.vst3Source, p.vst3Destination))
        {
            case Swap::done:
                break;

            case Swap::inUse:
                error = "Close your DAW and try again (" + product.name + " is in use).";
                return false;

            case Swap::copyFailed:
                error = "Couldn't copy into the VST3 folder. Run REZ EVIRA Zuviver as administrator.";
                return false;
        }

        if (p.auPresent)
        {
            Installed::auDir().createDirectory();
            placeBundleDirectly (p.auSource, p.auDestination);
        }

        return true;
    }
}

void legacyCleanup (const Product& product)
{
    // Done by the user, never by root, and only inside the user's own real
    // folders: a per-user folder that is a link leads into someone else's files.
    const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);

    for (const auto& copy : { Installed::legacyBundle (product), Installed::legacyAu (product) })
        if (copy != juce::File() && platform::isOwnPathBelow (home, copy.getParentDirectory()))
            copy.deleteRecursively();
}

bool Installer::placeFromZip (const juce::File& zip, const Product& product, juce::String& error)
{
    const auto privateTemp = platform::privateTempFolder();

    if (privateTemp == juce::File())
    {
        error = "Couldn't create a private temporary folder.";
        return false;
    }

    clearLeftoverDownloads (privateTemp);

    // One placement at a time in this process, and one process per user (the
    // instance lock): any unpacking folder found now was left by a killed run,
    // whichever product it held, and may be hundreds of megabytes.
    const std::lock_guard<std::mutex> oneAtATime (placementLock);

    for (const auto& entry : juce::RangedDirectoryIterator (privateTemp, false, unpackPrefix + juce::String ("*"), juce::File::findDirectories))
        entry.getFile().deleteRecursively();

    const auto unpacked = privateTemp.getChildFile (unpackPrefix + product.id);

    if (! unpacked.createDirectory())
    {
        error = "Couldn't create a private temporary folder.";
        return false;
    }

    const Cleanup cleanup { unpacked };

    {
        juce::ZipFile archive (zip);

        if (! zipEntryNamesAreSafe (zip, archive) || archive.uncompressTo (unpacked, true).failed()
            || ! unpackedWhole (archive, unpacked))
        {
            error = "Couldn't unpack the installer.";
            return false;
        }

        restoreExecuteBits (archive, unpacked);
    }

    Paths paths;
    paths.vst3Source = unpacked.getChildFile (product.name + ".vst3");
    paths.vst3Destination = Installed::bundle (product);
    paths.auSource = unpacked.getChildFile (product.name + ".component");

    // Without an Audio Unit folder (a system without Audio Units) the AU bundle is left alone.
    paths.auDestination = Installed::auBundle (product);
    const auto vst3 = checkBundle (paths.vst3Source);
    const auto au = paths.auDestination != juce::File() ? checkBundle (paths.auSource) : BundleState::absent;

    if (vst3 == BundleState::absent)
    {
        error = "The installer package is incomplete.";
        return false;
    }

    if (vst3 == BundleState::unsafe || au == BundleState::unsafe)
    {
        error = "The installer package is unsafe: its plug-in must be a folder whose links stay inside it.";
        return false;
    }

    paths.auPresent = au == BundleState::usable;

    if (! useAdmin())
        return placeDirectly (product, paths, error);

    if (! MacAdmin::run (placementScript (paths), error))
        return false;

    legacyCleanup (product);
    return true;
}
