/*
 * Lets the kernel do the remembering: the constructor opens an inotify queue and puts a watch on
 * the folder, and names() empties that queue into a list that keeps growing from call to call.
 */
#include "support/FoldersMade.h"

#include <sys/inotify.h>
#include <unistd.h>

namespace test
{
FoldersMade::FoldersMade (const juce::File& folder)
{
    // Non-blocking, so that the read in names() ends the loop on an empty queue instead of waiting
    // for the next event.
    queue = ::inotify_init1 (IN_NONBLOCK | IN_CLOEXEC);

    if (queue >= 0)
        watch = ::inotify_add_watch (queue, folder.getFullPathName().toRawUTF8(), IN_CREATE | IN_MOVED_TO | IN_ONLYDIR);
}

FoldersMade::~FoldersMade()
{
    if (queue >= 0)
        ::close (queue);
}

juce::StringArray FoldersMade::names()
{
    // The kernel queues each event as the change happens: whatever was made
    // before this call is read now.
    alignas (inotify_event) char buffer[16384];
    ssize_t length = 0;

    while (queue >= 0 && (length = ::read (queue, buffer, sizeof (buffer))) > 0)
    {
        for (ssize_t at = 0; at < length;)
        {
            const auto* event = reinterpret_cast<const inotify_event*> (buffer + at);

            if ((event->mask & IN_ISDIR) != 0 && event->len > 0)
                seen.add (juce::String::fromUTF8 (event->name));

            // Events vary in length: the name's len bytes follow the fixed header, and the next
            // event starts right after them.
            at += (ssize_t) (sizeof (inotify_event) + event->len);
        }
    }

    return seen;
}
}
