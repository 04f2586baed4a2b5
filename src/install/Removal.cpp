/*
 * Uninstalls a product's bundles, through the platform's privileged call or directly as the user,
 * and clears its recorded version last, so a removal that stops early leaves the product recorded
 * as installed.
 */
#include "install/Installer.h"

#include "install/Installed.h"
#include "platform/Privileged.h"

bool Installer::remove (const Product& product, juce::String& error)
{
    const auto vst3 = Installed::bundle (product);
    const auto au = Installed::auBundle (product);

    if (useAdmin())
    {
        juce::Array<juce::File> bundles { vst3 };
        if (au != juce::File())
            bundles.add (au);

        if (! platform::removeBundles (product.id, bundles, error))
            return false;

        legacyCleanup (product);
    }
    else
    {
        // A VST3 folder already gone counts as removed, so the record is still cleared.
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
