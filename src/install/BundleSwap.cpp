#include "install/BundleSwap.h"

#include "install/MacAdmin.h"
#include "platform/FolderLock.h"
#include "platform/Locations.h"
#include "platform/Subprocess.h"

#include <cstdio>
#include <set>

namespace
{
    // Long enough for another run's copy of a large bundle, short of the runners' own time limits.
    constexpr int lockWaitSeconds = 50;

    juce::String q (const juce::File& f)
    {
        return MacAdmin::q (f.getFullPathName());
    }

    // What every run's staging and aside names begin with (older versions used
    // these names alone), so that those of killed runs are found.
    juce::String stagingPrefix (const juce::File& destination)  { return "." + destination.getFileName() + ".zav-new"; }
    juce::String retiredPrefix (const juce::File& destination)  { return "." + destination.getFileName() + ".zav-old"; }

    // This run's own names: no other run, of this or another process or user, uses them.
    struct Names
    {
        juce::File staging, retired;

        explicit Names (const juce::File& destination)
        {
            const auto run = "-" + juce::Uuid().toString().substring (0, 16);
            staging = destination.getSiblingFile (stagingPrefix (destination) + run);
            retired = destination.getSiblingFile (retiredPrefix (destination) + run);
        }
    };

    // The leftovers of killed runs beside a destination, as shell words that the shell expands.
    juce::String leftoverPatterns (const juce::File& destination)
    {
        const auto folder = destination.getParentDirectory();
        return q (folder.getChildFile (stagingPrefix (destination))) + "* " + q (folder.getChildFile (retiredPrefix (destination))) + "*";
    }

    // A swap cut short by a killed run left the old bundle aside: it goes back
    // first, then every leftover goes. Only under the folder's lock.
    void mendKilledSwap (const juce::File& destination)
    {
        const auto folder = destination.getParentDirectory();

        for (const auto& entry : juce::RangedDirectoryIterator (folder, false, retiredPrefix (destination) + "*", juce::File::findDirectories))
        {
            const auto old = entry.getFile();

            if (! destination.exists() && ! destination.isSymbolicLink() && ! old.isSymbolicLink())
                old.moveFileTo (destination);
        }


        for (const auto& prefix : { stagingPrefix (destination), retiredPrefix (destination) })
            for (const auto& entry : juce::RangedDirectoryIterator (folder, false, prefix + "*", juce::File::findFilesAndDirectories))
                entry.getFile().deleteRecursively();
    }
}

juce::String swapBusySentence (const juce::File& folder)
{
    return "Another installation or update is still changing " + folder.getFullPathName() + ". Try again when it has finished.";
}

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

    // Each destination's folder locked, always in the same order, so two runs never wait for each other crosswise.
    std::set<juce::String> lockedFolders;
    for (auto& b : bundles)
        lockedFolders.insert (b.destination.getParentDirectory().getFullPathName());

    int descriptor = 9;
    for (auto& folder : lockedFolders)
    {
        script << "exec " << descriptor << "< " << MacAdmin::q (folder) << "; "
               << platform::lockDescriptorCommand (descriptor, lockWaitSeconds)
               << " || { echo " << MacAdmin::q (swapBusySentence (juce::File (folder))) << " >&2; exit 1; }; ";
        --descriptor;
    }

    std::vector<Names> names;
    juce::String staged;
    for (auto& b : bundles)
    {
        names.emplace_back (b.destination);
        staged << " " << q (names.back().staging);
    }

    script << "discard() { rm -rf" << staged << "; }; trap discard EXIT; ";

    // A swap cut short by a killed run left the old bundle aside: it goes back first, then every leftover goes.
    for (size_t i = 0; i < bundles.size(); ++i)
    {
        const auto& b = bundles[i];
        const auto dest = q (b.destination), fresh = q (names[i].staging);
        const auto asidePattern = q (b.destination.getParentDirectory().getChildFile (retiredPrefix (b.destination))) + "*";

        script << "for old in " << asidePattern << "; do "
               << "if [ ! -e " << dest << " ] && [ ! -L " << dest << " ] && [ -d \"$old\" ] && [ ! -L \"$old\" ]; then mv -T \"$old\" " << dest << "; fi; done; "
               << "rm -rf " << leftoverPatterns (b.destination) << "; "
               << platform::bundleCopyCommand() << " " << q (b.source) << " " << fresh << "; "
               << "if [ -L " << fresh << " ] || [ ! -d " << fresh << " ]; then echo 'The copied bundle is not a folder.' >&2; exit 1; fi; ";
    }

    script << "if [ \"$(id -u)\" = 0 ]; then chown -R " << platform::adminOwner() << staged << "; fi; "
           << "chmod -R u=rwX,go=rX" << staged << "; ";

    // Old bundle aside, new one in, old one gone; a failed swap puts the old one back.
    for (size_t i = 0; i < bundles.size(); ++i)
    {
        const auto dest = q (bundles[i].destination), fresh = q (names[i].staging), old = q (names[i].retired);
        script << "if [ -e " << dest << " ] || [ -L " << dest << " ]; then mv -T " << dest << " " << old << "; fi; "
               << "if ! mv -T " << fresh << " " << dest << "; then "
               << "if [ -e " << old << " ] || [ -L " << old << " ]; then mv -T " << old << " " << dest << "; fi; exit 1; fi; "
               << "rm -rf " << old << " || true; ";
    }

    return script;
}

Swap swapBundleDirectly (const juce::File& source, const juce::File& destination)
{
    const platform::FolderLock lock (destination.getParentDirectory(), lockWaitSeconds * 1000);

    if (! lock.isLocked())
        return Swap::busy;

    mendKilledSwap (destination);

    const Names names (destination);
    const auto& staging = names.staging;
    const auto& retired = names.retired;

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
