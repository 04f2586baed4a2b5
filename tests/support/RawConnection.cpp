/*
 * Wraps one blocking socket and a buffer, `pending`, that both read methods share. readMore()
 * appends whatever one recv() brings; readHead() cuts the head off the front and readBody() takes
 * from what remains, so the head has to be read first. Failure shows as false, an empty head or a
 * short body.
 */
#include "support/RawConnection.h"

#include <juce_core/juce_core.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace test
{
RawConnection::RawConnection (int port)
{
    fd = ::socket (AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);

    if (fd < 0)
        return;

    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons ((uint16_t) port);
    address.sin_addr.s_addr = htonl (INADDR_LOOPBACK);

    if (::connect (fd, reinterpret_cast<sockaddr*> (&address), sizeof (address)) != 0)
    {
        ::close (fd);
        // -1 marks the object as unconnected and keeps the destructor from closing the descriptor
        // again.
        fd = -1;
    }
}

RawConnection::~RawConnection()
{
    if (fd >= 0)
        ::close (fd);
}

bool RawConnection::send (const std::string& bytes)
{
    for (size_t sent = 0; sent < bytes.size();)
    {
        // One call may take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a write to
        // a closed connection into an error instead of a SIGPIPE that would end the test program.
        const auto n = ::send (fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);

        if (n <= 0)
            return false;

        sent += (size_t) n;
    }

    return fd >= 0;
}

void RawConnection::finishSending()
{
    if (fd >= 0)
        ::shutdown (fd, SHUT_WR);
}

bool RawConnection::readMore (int timeoutMs)
{
    pollfd p { fd, POLLIN, 0 };

    if (fd < 0 || ::poll (&p, 1, timeoutMs) <= 0)
        return false;

    char buffer[65536];
    const auto n = ::recv (fd, buffer, sizeof (buffer), 0);

    // Zero means that the other side has closed; the callers treat it like an error or a timeout.
    if (n <= 0)
        return false;

    pending.append (buffer, (size_t) n);
    return true;
}

std::string RawConnection::readHead (int timeoutMs)
{
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

    for (;;)
    {
        const auto end = pending.find ("\r\n\r\n");

        if (end != std::string::npos)
        {
            // The last header line keeps its CR LF and the blank line is dropped. Body bytes
            // behind it stay in `pending`.
            auto head = pending.substr (0, end + 2);
            pending.erase (0, end + 4);
            return head;
        }

        const auto now = juce::Time::getMillisecondCounter();

        if (now >= deadline || ! readMore ((int) (deadline - now)))
            return {};
    }
}

std::string RawConnection::readBody (size_t count, int timeoutMs)
{
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

    // Bytes that came in with the head count first, so this may not need to read at all.
    while (pending.size() < count)
    {
        const auto now = juce::Time::getMillisecondCounter();

        if (now >= deadline || ! readMore ((int) (deadline - now)))
            break;
    }

    const auto n = std::min (count, pending.size());
    auto body = pending.substr (0, n);
    pending.erase (0, n);
    return body;
}

std::string RawConnection::header (const std::string& head, const std::string& name)
{
    // The colon is part of the match, so "Content" does not find "Content-Type:".
    const auto wanted = juce::String (name).toLowerCase() + ":";

    for (auto& line : juce::StringArray::fromLines (juce::String (head)))
        if (line.toLowerCase().startsWith (wanted))
            return line.substring (wanted.length()).trim().toStdString();

    return {};
}
}
