#include "install/Installer.h"

#include "install/ArchiveUnpack.h"
#include "install/BundleSwap.h"
#include "install/Installed.h"
#include "platform/FolderCheck.h"
#include "platform/Locations.h"
#include "platform/PluginBinary.h"
#include "platform/Privileged.h"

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

    struct Paths
    {
        juce::File vst3Source, vst3Destination, auSource, auDestination;
        bool auPresent = false;
    };

    bool placeAsAdministrator (const Paths& p, juce::String& error)
    {
        std::vector<platform::BundleMove> bundles { { p.vst3Source, p.vst3Destination } };

        if (p.auPresent)
            bundles.push_back ({ p.auSource, p.auDestination });

        return platform::placeBundles (bundles, error);
    }

    bool placeDirectly (const Product& product, const Paths& p, juce::String& error)
    {
        Installed::vst3Dir().createDirectory();

        switch (swapBundleDirectly (p.vst3Source, p.vst3Destination))
        {
            case Swap::done:
                break;

            case Swap::inUse:
                error = "Close your DAW and try again (" + product.name + " is in use).";
                return false;

            case Swap::copyFailed:
                error = "Couldn't copy into the VST3 folder. Run REZ EVIRA Zuviver as administrator.";
                return false;

            case Swap::busy:
                error = swapBusySentence (Installed::vst3Dir());
                return false;
        }

        if (p.auPresent)
        {
            Installed::auDir().createDirectory();
            swapBundleDirectly (p.auSource, p.auDestination);
        }

        return true;
    }
}

juce::String Installer::loadProblem (const Product& product)
{
    const auto binary = platform::nativePluginBinary (Installed::bundle (product));
    juce::String reason;

    if (binary == juce::File())
        reason = "its binary for this computer is missing";
    else if (platform::pluginLoads (binary, reason))
        return {};

    return reason;
}

juce::String Installer::notLoadingSentence (const Product& product, const juce::String& version, const juce::String& reason)
{
    return product.name + (version.isNotEmpty() ? " " + version : juce::String()) + " installed, but it will not load on this computer: " + reason + ".";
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

    juce::String why;

    switch (unpackArchive (zip, unpacked, why))
    {
        case Unpacked::whole:
            break;

        case Unpacked::refused:
            error = "Couldn't unpack the installer.";
            return false;

        case Unpacked::tooLarge:
            error = "Couldn't unpack the installer: " + why + ".";
            return false;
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

    // Before any password prompt: a bundle this computer cannot run is no install.
    if (platform::nativePluginBinary (paths.vst3Source) == juce::File())
    {
        error = "This plug-in has no version for this computer.";
        return false;
    }

    paths.auPresent = au == BundleState::usable;

    if (! useAdmin())
        return placeDirectly (product, paths, error);

    if (! placeAsAdministrator (paths, error))
        return false;

    legacyCleanup (product);
    return true;
}
