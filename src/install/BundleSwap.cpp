#include "install/BundleSwap.h"

#include "install/MacAdmin.h"
#include "platform/Exchange.h"
#include "platform/FolderLock.h"
#include "platform/Locations.h"
#include "platform/Subprocess.h"
#include "platform/TempFiles.h"

#include <cerrno>
#include <cstdio>

namespace
{
    // Long enough for another run's unpacking or copy of a large bundle.
    constexpr int lockWaitSeconds = 50;

    juce::String q (const juce::File& f)
    {
        return MacAdmin::q (f.getFullPathName());
    }

    // What every run's staging names begin with, and the aside names of older
    // versions, so that those of killed runs are found.
    juce::String stagingPrefix (const juce::File& destination)  { return "." + destination.getFileName() + ".zav-new"; }
    juce::String retiredPrefix (const juce::File& destination)  { return "." + destination.getFileName() + ".zav-old"; }

    // A swap of an older version cut short by a killed run left the old bundle
    // aside: it goes back first, then every leftover goes, but a staging
    // folder that a running placement still claims. Only under the folder's lock.
    void mendKilledSwap (const juce::File& destination)
    {
        const auto folder = destination.getParentDirectory();

        for (const auto& entry : juce::RangedDirectoryIterator (folder, false, retiredPrefix (destination) + "*", juce::File::findDirectories))
        {
            const auto old = entry.getFile();

            if (! destination.exists() && ! destination.isSymbolicLink() && ! old.isSymbolicLink())
                old.moveFileTo (destination);
        }

        for (const auto& entry : juce::RangedDirectoryIterator (folder, false, retiredPrefix (destination) + "*", juce::File::findFilesAndDirectories))
            entry.getFile().deleteRecursively();

        platform::removeUnclaimedFolders (folder, stagingPrefix (destination));
    }
}

BundleStaging::BundleStaging (const juce::File& destinationToFill)
    : destination (destinationToFill),
      lock (std::make_unique<platform::FolderLock> (destination.getParentDirectory(), lockWaitSeconds * 1000))
{
    if (! lock->isLocked())
    {
        made = lock->hasLockFile() ? Swap::busy : Swap::noLockFile;
        return;
    }

    mendKilledSwap (destination);

    // Made here, so that a folder the user may not change is told before any
    // unpacking; with a name no other run, of any process or user, uses.
    staging = std::make_unique<platform::ClaimedFolder> (destination.getParentDirectory(), stagingPrefix (destination) + "-");
    made = staging->isValid() ? Swap::done : Swap::copyFailed;
}

BundleStaging::~BundleStaging() = default;

juce::File BundleStaging::bundle() const
{
    return staging != nullptr ? staging->getFile().getChildFile (destination.getFileName()) : juce::File();
}

Swap BundleStaging::putInPlace()
{
    if (made != Swap::done)
        return made;

    const auto fresh = bundle();
    const auto modes = platform::runProcess ({ "/bin/sh", "-c", "chmod -R u=rwX,go=rX " + q (fresh) });

    if (! modes.succeeded())
        return Swap::copyFailed;

    // The old bundle then lies in the staging folder, and goes with it.
    switch (platform::exchangeInto (fresh, destination))
    {
        case platform::Exchange::done:        return Swap::done;
        case platform::Exchange::unsupported: return moveAsideAndIn (fresh, destination);
        case platform::Exchange::refused:     return Swap::refused;
        case platform::Exchange::failed:      return Swap::inUse;
    }

    return Swap::inUse;
}

Swap moveAsideAndIn (const juce::File& fresh, const juce::File& destination)
{
    const auto failure = [] { return errno == EPERM || errno == EACCES ? Swap::refused : Swap::inUse; };
    const auto to = destination.getFullPathName();
    const auto aside = destination.getSiblingFile (retiredPrefix (destination) + "-" + juce::Uuid().toString()).getFullPathName();
    const bool hadOld = destination.exists() || destination.isSymbolicLink();

    if (hadOld && std::rename (to.toRawUTF8(), aside.toRawUTF8()) != 0)
        return failure();

    if (std::rename (fresh.getFullPathName().toRawUTF8(), to.toRawUTF8()) != 0)
    {
        const auto refusedOrInUse = failure();

        if (hadOld && std::rename (aside.toRawUTF8(), to.toRawUTF8()) != 0)
            return Swap::leftAside;

        return refusedOrInUse;
    }

    // Where the new one was, to go with the staging folder; one left aside goes at the next staging.
    if (hadOld)
        std::rename (aside.toRawUTF8(), fresh.getFullPathName().toRawUTF8());

    return Swap::done;
}

juce::String leftAsideSentence (const juce::File& destination)
{
    return "Couldn't put the old " + destination.getFileName() + " back in " + destination.getParentDirectory().getFullPathName()
         + ": it waits there, hidden, as " + retiredPrefix (destination) + "-…, and the next install or update puts it back.";
}

juce::String swapBusySentence (const juce::File& folder)
{
    return "Another installation or update is still changing " + folder.getFullPathName() + ". Try again when it has finished.";
}

juce::String swapLockSentence (const juce::File& folder)
{
    return "Couldn't make a lock file for " + folder.getFullPathName() + ".";
}

Swap swapBundleDirectly (const juce::File& source, const juce::File& destination)
{
    BundleStaging staging (destination);

    if (staging.state() != Swap::done)
        return staging.state();

    const auto copy = platform::runProcess ({ "/bin/sh", "-c", platform::bundleCopyCommand() + " " + q (source) + " " + q (staging.bundle()) });

    return copy.succeeded() ? staging.putInPlace() : Swap::copyFailed;
}
