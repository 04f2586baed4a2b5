#include "install/BundleSwap.h"

#include "install/MacAdmin.h"
#include "platform/Exchange.h"
#include "platform/FolderLock.h"
#include "platform/Locations.h"
#include "platform/Subprocess.h"

namespace
{
    // Long enough for another run's copy of a large bundle.
    constexpr int lockWaitSeconds = 50;

    juce::String q (const juce::File& f)
    {
        return MacAdmin::q (f.getFullPathName());
    }

    // What every run's staging names begin with, and the aside names of older
    // versions, so that those of killed runs are found.
    juce::String stagingPrefix (const juce::File& destination)  { return "." + destination.getFileName() + ".zav-new"; }
    juce::String retiredPrefix (const juce::File& destination)  { return "." + destination.getFileName() + ".zav-old"; }

    // This run's own name: no other run, of this or another process or user, uses it.
    juce::File stagingFor (const juce::File& destination)
    {
        return destination.getSiblingFile (stagingPrefix (destination) + "-" + juce::Uuid().toString().substring (0, 16));
    }

    // A swap of an older version cut short by a killed run left the old bundle
    // aside: it goes back first, then every leftover goes. Only under the folder's lock.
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

Swap swapBundleDirectly (const juce::File& source, const juce::File& destination)
{
    const platform::FolderLock lock (destination.getParentDirectory(), lockWaitSeconds * 1000);

    if (! lock.isLocked())
        return Swap::busy;

    mendKilledSwap (destination);

    const auto staging = stagingFor (destination);

    // Modes of its own, whatever the source had (an opened update image is read-only).
    const auto copy = platform::runProcess ({ "/bin/sh", "-c", platform::bundleCopyCommand() + " " + q (source) + " " + q (staging)
                                                               + " && chmod -R u=rwX,go=rX " + q (staging) });

    if (! copy.succeeded())
    {
        staging.deleteRecursively();
        return Swap::copyFailed;
    }

    // One step: the old bundle or the new one is at the destination whenever this process is killed.
    if (! platform::exchangeInto (staging, destination))
    {
        staging.deleteRecursively();
        return Swap::inUse;
    }

    // The old bundle now lies under the staging name.
    staging.deleteRecursively();
    return Swap::done;
}
