#include "platform/FolderWatch.h"

#include <cerrno>
#include <map>
#include <mutex>
#include <string>

#include <fcntl.h>
#include <sys/event.h>
#include <unistd.h>

namespace platform
{
// kqueue watches what it holds open: each watched folder, and each entry
// directly in it, since a folder's own events tell entries added, removed
// or renamed but not an entry written in place or given other rights.
struct FolderWatch::State
{
    int queue = ::kqueue();
    std::mutex lock;
    juce::uint64 count = 0;
    bool blind = false;
    std::map<std::string, int> held;   // path -> descriptor opened for events only

    ~State()
    {
        for (const auto& h : held)
            ::close (h.second);

        if (queue >= 0)
            ::close (queue);
    }

    // False when the path exists but cannot be watched.
    bool hold (const std::string& path)
    {
        if (held.count (path) != 0)
            return true;

        const int fd = ::open (path.c_str(), O_EVTONLY | O_CLOEXEC);

        if (fd < 0)
            return errno == ENOENT;

        struct kevent change;
        EV_SET (&change, (uintptr_t) fd, EVFILT_VNODE, EV_ADD | EV_CLEAR,
                NOTE_WRITE | NOTE_EXTEND | NOTE_ATTRIB | NOTE_LINK | NOTE_DELETE | NOTE_RENAME | NOTE_REVOKE, 0, nullptr);

        if (::kevent (queue, &change, 1, nullptr, 0, nullptr) != 0)
        {
            ::close (fd);
            return false;
        }

        held[path] = fd;
        return true;
    }

    // An entry deleted or moved away is let go, so a deleted file's space is
    // freed and a new one at its path can be watched.
    void release (int fd)
    {
        for (auto it = held.begin(); it != held.end(); ++it)
            if (it->second == fd)
            {
                ::close (fd);
                held.erase (it);
                return;
            }
    }
};

FolderWatch::FolderWatch() : state (std::make_unique<State>()) {}

FolderWatch::~FolderWatch() = default;

void FolderWatch::watch (const juce::File& folder)
{
    const std::lock_guard<std::mutex> guard (state->lock);

    if (state->queue < 0 || ! folder.isDirectory())
        return;

    // What cannot be watched (no right to read it, no descriptors left)
    // could change unseen: from then on every question reports a change.
    bool watched = state->hold (folder.getFullPathName().toStdString());

    for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*", juce::File::findFilesAndDirectories))
        watched = state->hold (entry.getFile().getFullPathName().toStdString()) && watched;

    if (! watched)
        state->blind = true;
}

juce::uint64 FolderWatch::changes()
{
    // Reading and counting under one lock: a caller that finds the queue empty
    // because another just took the events still gets the raised count.
    const std::lock_guard<std::mutex> guard (state->lock);

    if (state->queue < 0 || state->blind)
        return ++state->count;

    const timespec now {};
    struct kevent events[64];

    for (int n; (n = ::kevent (state->queue, nullptr, 0, events, 64, &now)) > 0;)
    {
        ++state->count;

        for (int i = 0; i < n; ++i)
            if ((events[i].fflags & (NOTE_DELETE | NOTE_RENAME | NOTE_REVOKE)) != 0)
                state->release ((int) events[i].ident);
    }

    return state->count;
}
}
