#include "update/SelfUpdate.h"

#include "install/ArchiveUnpack.h"
#include "install/BundleSwap.h"
#include "install/MacAdmin.h"
#include "platform/AppBundle.h"
#include "platform/Locations.h"
#include "platform/Subprocess.h"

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

bool SelfUpdate::replaceBundle (const juce::File& app, const juce::File& image, juce::String& appPath, juce::String& error)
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

    if (! platform::attachImage (image, mountPoint, output))
    {
        platform::detachImage (mountPoint);
        error = "Couldn't open the update (" + output.trim() + ").";
        return false;
    }

    const Detach detach { mountPoint };

    // Exactly one application: which of several the listing shows first is not defined.
    const auto bundles = mountPoint.findChildFiles (juce::File::findDirectories, false, "*.app");

    if (bundles.size() != 1)
    {
        error = "The update file has no app inside.";
        return false;
    }

    if (checkBundle (bundles[0]) != BundleState::usable)
    {
        error = "The update is unsafe: its app must be a folder whose links stay inside it.";
        return false;
    }

    const auto script = bundleSwapScript ({ { bundles[0], app } }, {});

    if (app.hasWriteAccess() && app.getParentDirectory().hasWriteAccess())
    {
        const auto run = platform::runProcess ({ "/bin/sh", "-c", script }, { true, 120000 });

        if (! run.succeeded())
        {
            error = "Couldn't replace the app (" + run.output.trim() + ").";
            return false;
        }
    }
    else if (! MacAdmin::run (script, error))
    {
        return false;
    }

    appPath = app.getFullPathName();
    return true;
}
