#pragma once

#include "platform/FolderLock.h"

#include <memory>

/** The maker's lock of a release folder's downloads/, made first when it is
    missing: every tool that writes the update manifest or the signed
    metadata there reads what is there before it writes, so they take turns.
    The lock is a file of the maker's account (platform::FolderLock), which
    those who read the folder to serve it (the service, nginx) cannot hold.
    Empty, with a sentence in `error`, when the folder cannot be made, there
    is no lock file, or another holder keeps it for all of `waitMs`. */
std::unique_ptr<platform::FolderLock> lockDownloads (const juce::File& downloads, int waitMs, juce::String& error);
