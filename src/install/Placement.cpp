#include "install/Installer.h"

#include "app/BuildSettings.h"
#include "install/ArchiveUnpack.h"
#include "install/BundleSwap.h"
#include "install/Installed.h"
#include "platform/FolderCheck.h"
#include "platform/Locations.h"
#include "platform/PluginBinary.h"
#include "platform/Privileged.h"

#include <memory>
#include <mutex>
#include <vector>

namespace
{
    constexpr const char* unpackPrefix = "ZAD-Azazozu-";
    constexpr const char* unsafeSentence = "The installer package is unsafe: its plug-in must be a folder whose links stay inside it.";
    std::mutex placementLock;

    // Deletes the unpacking folder on every way out of the placement.
    struct Cleanup
    {
        juce::File folder;
        ~Cleanup() { folder.deleteRecursively(); }
    };

    struct Paths
    {
        juce::File vst3Source, vst3Destination, auSource, auDestination;
    };

    // The sentence for an unpacking that did not end whole.
    bool unpacked (Unpacked outcome, const juce::String& why, juce::String& error)
    {
        switch (outcome)
        {
            case Unpacked::whole:
                return true;

            case Unpacked::refused:
                error = "Couldn't unpack the installer.";
                return false;

            case Unpacked::tooLarge:
                error = "Couldn't unpack the installer: " + why + ".";
                return false;
        }

        return false;
    }

    // What every placement checks in the unpacked VST3 bundle before anything
    // is put in place, and before any password prompt.
    bool vst3IsFit (const juce::File& bundle, juce::String& error)
    {
        switch (checkBundle (bundle))
        {
            case BundleState::usable:
                break;

            case BundleState::absent:
                error = "The installer package is incomplete.";
                return false;

            case BundleState::unsafe:
                error = unsafeSentence;
                return false;
        }

        // A bundle this computer cannot run is no install.
        if (platform::nativePluginBinary (bundle) == juce::File())
        {
            error = "This plug-in has no version for this computer.";
            return false;
        }

        return true;
    }

    juce::String swapSentence (Swap outcome, const Product& product, const juce::File& destination)
    {
        const auto folder = destination.getParentDirectory();

        switch (outcome)
        {
            case Swap::done:       return {};
            case Swap::inUse:      return "Close your DAW and try again (" + product.name + " is in use).";
            case Swap::refused:    return "The system didn't let REZ EVIRA Zuviver change " + folder.getFullPathName() + ".";
            case Swap::leftAside:  return leftAsideSentence (destination);
            case Swap::copyFailed: return "Couldn't copy into the VST3 folder. Run REZ EVIRA Zuviver as administrator.";
            case Swap::busy:       return swapBusySentence (folder);
            case Swap::noLockFile: return swapLockSentence (folder);
        }

        return {};
    }

    // As the user: each bundle is unpacked straight into a staging folder
    // beside its destination (so no copy follows), checked there, and put in
    // place in one step; both bundles are checked before either is placed.
    bool placeDirectly (const juce::File& zip, const Product& product, juce::String& error)
    {
        const auto vst3Folder = Installed::vst3Dir();
        vst3Folder.createDirectory();

        BundleStaging vst3 (Installed::bundle (product));
        juce::String why;

        if (vst3.state() != Swap::done)
        {
            error = swapSentence (vst3.state(), product, Installed::bundle (product));
            return false;
        }

        buildSettings::reached ("placement");

        if (! unpacked (unpackBundle (zip, product.name + ".vst3", vst3.bundle(), vst3Folder, why), why, error)
            || ! vst3IsFit (vst3.bundle(), error))
            return false;

        // Without an Audio Unit folder (a system without Audio Units) the AU bundle is left alone.
        const auto auDestination = Installed::auBundle (product);
        const auto auName = product.name + ".component";
        std::unique_ptr<BundleStaging> au;

        if (auDestination != juce::File() && archiveHolds (zip, auName))
        {
            Installed::auDir().createDirectory();
            au = std::make_unique<BundleStaging> (auDestination);

            if (au->state() != Swap::done)
            {
                error = swapSentence (au->state(), product, auDestination);
                return false;
            }

            if (! unpacked (unpackBundle (zip, auName, au->bundle(), Installed::auDir(), why), why, error))
                return false;

            switch (checkBundle (au->bundle()))
            {
                case BundleState::usable:
                    break;

                case BundleState::absent:
                    au.reset();
                    break;

                case BundleState::unsafe:
                    error = unsafeSentence;
                    return false;
            }
        }

        const auto placed = vst3.putInPlace();

        if (placed != Swap::done)
        {
            error = swapSentence (placed, product, Installed::bundle (product));
            return false;
        }

        if (au != nullptr)
            au->putInPlace();

        return true;
    }
}

juce::String Installer::loadNote (const Product& product, const juce::String& version)
{
    const auto binary = platform::nativePluginBinary (Installed::bundle (product));
    const auto installed = product.name + (version.isNotEmpty() ? " " + version : juce::String()) + " installed, but ";
    juce::String reason;

    if (binary == juce::File())
        return installed + "it will not load on this computer: its binary for this computer is missing.";

    switch (platform::pluginLoads (binary, reason))
    {
        case platform::LoadCheck::loads:       return {};
        case platform::LoadCheck::doesNotLoad: return installed + "it will not load on this computer: " + reason + ".";
        case platform::LoadCheck::notChecked:  return installed + "it could not be checked whether it loads: " + reason + ".";
    }

    return {};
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

bool Installer::placeFromZip (const juce::File& zip, const Product& product, juce::String& error,
                              const platform::MakersSignature& signedAs, bool older)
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

    if (! useAdmin())
        return placeDirectly (zip, product, error);

    const auto unpackFolder = privateTemp.getChildFile (unpackPrefix + product.id);

    if (! unpackFolder.createDirectory())
    {
        error = "Couldn't create a private temporary folder.";
        return false;
    }

    const Cleanup cleanup { unpackFolder };
    juce::String why;

    if (! unpacked (unpackArchive (zip, unpackFolder, why), why, error))
        return false;

    Paths paths;
    paths.vst3Source = unpackFolder.getChildFile (product.name + ".vst3");
    paths.vst3Destination = Installed::bundle (product);
    paths.auSource = unpackFolder.getChildFile (product.name + ".component");

    // Without an Audio Unit folder (a system without Audio Units) the AU bundle is left alone.
    paths.auDestination = Installed::auBundle (product);
    const auto au = paths.auDestination != juce::File() ? checkBundle (paths.auSource) : BundleState::absent;

    if (checkBundle (paths.vst3Source) != BundleState::absent && au == BundleState::unsafe)
    {
        error = unsafeSentence;
        return false;
    }

    if (! vst3IsFit (paths.vst3Source, error))
        return false;

    platform::ArchivePlacement placement { zip, product.id, signedAs, older, { { paths.vst3Source, paths.vst3Destination } } };

    if (au == BundleState::usable)
        placement.bundles.push_back ({ paths.auSource, paths.auDestination });

    if (! platform::placeBundles (placement, error))
        return false;

    legacyCleanup (product);
    return true;
}
