/*
 * Keeps a private copy of standard output for the one answer line, then points descriptors 0 to 2
 * at /dev/null.
 */
#include "platform/posix/LoadCheckAnswer.h"

#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

int takeAnswerChannel()
{
    // At least 3, so the loop below cannot overwrite the channel.
    const int channel = ::fcntl (1, F_DUPFD_CLOEXEC, 3);
    const int nothing = ::open ("/dev/null", O_RDWR | O_CLOEXEC);

    if (channel < 0 || nothing < 0)
    {
        if (channel >= 0)
            ::close (channel);

        if (nothing >= 0)
            ::close (nothing);

        return -1;
    }

    bool moved = true;

    for (int fd = 0; fd <= 2; ++fd)
        moved = ::dup2 (nothing, fd) == fd && moved;

    // Up to 2, it is itself one of the standard descriptors and must stay open.
    if (nothing > 2)
        ::close (nothing);

    if (moved)
        return channel;

    ::close (channel);
    return -1;
}

void answer (int channel, const std::string& line, LoadCheckStatus status)
{
    const auto text = line + "\n";

    for (size_t done = 0; done < text.size();)
    {
        const auto n = ::write (channel, text.data() + done, text.size() - done);

        if (n < 0 && errno == EINTR)
            continue;

        // The status still goes out when the line cannot.
        if (n <= 0)
            break;

        done += (size_t) n;
    }

    ::_exit ((int) status);
}
