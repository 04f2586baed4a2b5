#include "install/BundleSwap.h"

#include "install/MacAdmin.h"
#include "platform/Locations.h"
#include "platform/Subprocess.h"

#include <cstdio>

namespace
{
    juce::String q (const juce::File& f)
    {
        return MacAdmin::q (f.getFullPathName());
    }
}

juce::File stagingFor (const juce::File& destination)  { return destination.getSiblingFile ("." + destination.getFileName() + ".zav-new"); }
juce::File retiredFor (const juce::File& destination)  { return destination.getSiblingFile ("." + destination.getFileName() + ".zav-old"); }

juce::String bundleSwapScript (const std::vector<BundleCopy>& bundles, const juce::Array<juce::File>& folders)
{
    // Folders and bundles get modes of their own, whatever umask the user runs with.
    juce::String script = "set -e; umask 022; ";

    if (! folders.isEmpty())
    {
        script << "mkdir -p";
        for (auto& f : folders)
            script << " " << q (f);
        script << "; ";
    }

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
               << "if [ -L " << fresh << " ] || [ ! -d " << fresh << " ]; then echo 'The copied bundle is not a folder.' >&2; exit 1; fi; ";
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
               << "rm -rf " << old << " || true; ";
    }

    return script;
}

Swap swapBundleDirectly (const juce::File& source, const juce::File& destination)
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
