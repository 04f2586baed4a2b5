#include "platform/FolderWatch.h"

#include <cerrno>
#include <mutex>

#include <sys/inotify.h>
#include <unistd.h>

namespace platform
{
struct FolderWatch::State
{
    int handle = ::inotify_init1 (IN_NONBLOCK | IN_CLOEXEC);
    std::mutex readLock;
    juce::uint64 count = 0;
    bool blind = false;

    ~State()
    {
        if (handle >= 0)
            ::close (handle);
    }
};

FolderWatch::FolderWatch() : state (std::make_unique<State>()) {}

FolderWatch::~FolderWatch() = default;

void FolderWatch::watch (const juce::File& folder)
{
    if (state->handle < 0)
        return;

    // A folder that exists but cannot be watched (no right to read it, the
    // system's limit of watches reached) could change unseen: from then on
    // every question reports a change.
    if (::inotify_add_watch (state->handle, folder.getFullPathName().toRawUTF8(),
                             IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_MODIFY | IN_ATTRIB
                             | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR) < 0
        && errno != ENOENT)
    {
        const std::lock_guard<std::mutex> guard (state->readLock);
        state->blind = true;
    }
}

juce::uint64 FolderWatch::changes()
{
    // Reading and counting under one lock: a caller that finds the queue empty
    // because another just took the events still gets the raised count.
    const std::lock_guard<std::mutex> guard (state->readLock);

    if (state->handle < 0 || state->blind)
        return ++state->count;

    alignas (inotify_event) char events[4096];

    // Any event at all counts, a lost-events notice included.
    while (::read (state->handle, events, sizeof (events)) > 0)
        ++state->count;

    return state->count;
}
}
