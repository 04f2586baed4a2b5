/*
 * Replaces an installed app bundle with the one inside an update image. The steps that change
 * nothing come first: the target's location, a private mount point, the bundle in the image and
 * its code signature. Only then is the bundle swapped, directly where the user may write,
 * otherwise through platform::replaceApplication. The first step that fails ends the work, and
 * `appPath` is written on success alone.
 */
#include "update/SelfUpdate.h"

#include "install/ArchiveUnpack.h"
#include "install/BundleSwap.h"
#include "platform/AppBundle.h"
#include "platform/CodeSignature.h"
#include "platform/Locations.h"
#include "platform/Privileged.h"
#include "update/ImageApp.h"

namespace
{
    constexpr const char* mountName = "VOZ-Urovove-zududo-ruruz";

    // Closes the opened image on every way out.
    struct Detach
    {
        juce::File mountPoint;
        ~Detach() { platform::detachImage (mountPoint); }
    };
}

bool SelfUpdate::replaceBundle (const juce::File& app, const juce::File& image, juce::String& appPath, juce::String& error,
                                const platform::MakersSignature& signedAs)
{
    if (app == juce::File() || ! platform::isReplaceableLocation (app))
    {
        error = "Move REZ EVIRA Zuviver to the Applications folder first, then update.";
        return false;
    }

    const auto temp = platform::privateTempFolder();

    if (temp == juce::File())
    {
        error = "Couldn't create a private temporary folder.";
        return false;
    }

    // One left by an interrupted attempt goes first.
    const auto mountPoint = temp.getChildFile (mountName);
    platform::detachImage (mountPoint);

    juce::String output;

    if (! platform::attachImage (image, mountPoint, unpackImageArchive, output))
    {
        // `detach` does not exist yet on this path, so whatever a half-finished attach left is
        // closed by hand.
        platform::detachImage (mountPoint);
        error = "Couldn't open the update (" + output.trim() + ").";
        return false;
    }

    // Built only once the image is open. It lives until the function returns, because `newApp`
    // lies inside the mounted image and the swap still copies from there.
    const Detach detach { mountPoint };

    const auto newApp = checkedAppInImage (mountPoint, platform::programInBundle(), error);

    if (newApp == juce::File())
        return false;

    // The maker's signature vouches for the image; where the system signs
    // applications, the new one must also carry its developer's valid signature.
    if (! platform::checkCodeSignature (newApp, error))
        return false;

    // The bundle and its parent folder must both be writable; if either is not, the privileged
    // route below is taken.
    if (app.hasWriteAccess() && app.getParentDirectory().hasWriteAccess())
    {
        switch (swapBundleDirectly (newApp, app))
        {
            // The only case that leaves the switch without returning, so reaching the end means
            // the new app is in place.
            case Swap::done:
                break;

            case Swap::busy:
                error = swapBusySentence (app.getParentDirectory());
                return false;

            case Swap::noLockFile:
                error = swapLockSentence (app.getParentDirectory());
                return false;

            case Swap::refused:
                error = platform::appChangeRefusedSentence (app);
                return false;

            case Swap::leftAside:
                error = leftAsideSentence (app);
                return false;

            case Swap::copyFailed:
            case Swap::inUse:
                error = "Couldn't replace the app in " + app.getParentDirectory().getFullPathName() + ".";
                return false;
        }
    }
    else if (! platform::replaceApplication (image, signedAs, newApp, app, error))
    {
        return false;
    }

    appPath = app.getFullPathName();
    return true;
}
