#include "platform/FolderWatch.h"

#include <cerrno>

#include <sys/inotify.h>
#include <unistd.h>

namespace platform
{
FolderWatch::FolderWatch() : handle (::inotify_init1 (IN_NONBLOCK | IN_CLOEXEC)) {}

FolderWatch::~FolderWatch()
{
    if (handle >= 0)
        ::close (handle);
}

void FolderWatch::watch (const juce::File& folder)
{
    if (handle < 0)
        return;

    // A folder that exists but cannot be watched (no right to read it, the
    // system's limit of watches reached) could change unseen: from then on
    // every question reports a change.
    if (::inotify_add_watch (handle, folder.getFullPathName().toRawUTF8(),
                             IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_MODIFY | IN_ATTRIB
                             | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR) < 0
        && errno != ENOENT)
    {
        const std::lock_guard<std::mutex> guard (readLock);
        blind = true;
    }
}

juce::uint64 FolderWatch::changes()
{
    // Reading and counting under one lock: a caller that finds the queue empty
    // because another just took the events still gets the raised count.
    const std::lock_guard<std::mutex> guard (readLock);

    if (handle < 0 || blind)
        return ++count;

    alignas (inotify_event) char events[4096];

    // Any event at all counts, a lost-events notice included.
    while (::read (handle, events, sizeof (events)) > 0)
        ++count;

    return count;
}
}
