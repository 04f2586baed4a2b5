#include "install/Installer.h"

#include "install/Installed.h"
#include "install/MacAdmin.h"
#include "platform/Locations.h"

bool Installer::remove (const Product& product, juce::String& error)
{
    const auto vst3 = Installed::bundle (product);
    const auto au = Installed::auBundle (product);

    if (useAdmin())
    {
        // No "set -e": every deletion is tried, and the last command never fails.
        juce::String script = "rm -rf " + MacAdmin::q (vst3.getFullPathName());
        if (au != juce::File())
            script << " " << MacAdmin::q (au.getFullPathName());
        script << "; " << platform::pluginRescanCommand();

        if (! MacAdmin::run (script, error))
            return false;

        legacyCleanup (product);
    }
    else
    {
        if (vst3.isDirectory() && ! vst3.deleteRecursively())
        {
            error = "Close your DAW and try again (the plug-in is in use).";
            return false;
        }

        if (au != juce::File())
            au.deleteRecursively();
    }

    return Installed::set (product.id, {}, error);
}
