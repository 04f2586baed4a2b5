#include "DownloadsLock.h"

#include <filesystem>

std::unique_ptr<platform::FolderLock> lockDownloads (const juce::File& downloads, int waitMs, juce::String& error)
{
    // Another tool may be making the folder at this moment; one it made first
    // is no failure (JUCE's createDirectory would say it is).
    std::error_code created;
    std::filesystem::create_directories (downloads.getFullPathName().toStdString(), created);

    if (created || ! downloads.isDirectory())
    {
        error = "Couldn't create " + downloads.getFullPathName() + ".";
        return nullptr;
    }

    auto lock = std::make_unique<platform::FolderLock> (downloads, waitMs);

    if (! lock->hasLockFile())
        error = "Couldn't make a lock file for " + downloads.getFullPathName() + ".";
    else if (! lock->isLocked())
        error = "Another publication or signing in " + downloads.getFullPathName() + " is still running. Try again when it has finished.";
    else
        return lock;

    return nullptr;
}
