/*
 * Wraps one client socket in timed reads and writes, with a buffer of bytes read ahead. fill()
 * appends to `held` while readHead() looks for a whole head in it, takeOut() cuts pieces from it,
 * and read() hands out the rest before it touches the socket again. `taken` marks how far read()
 * has got, and `ended`, once set, stays set and stops further reading except for the final
 * draining.
 */
#include "ClientConnection.h"

#include <cerrno>
#include <chrono>
#include <cstring>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace
{
    constexpr size_t readChunk = 16384;
    constexpr size_t lingerBytes = 65536;
    constexpr int lingerMs = 1000;

    // How often a connection waiting for its next request looks whether the server is stopping.
    constexpr int stopCheckMs = 20;

    using Clock = std::chrono::steady_clock;

    int msSince (Clock::time_point start)
    {
        return (int) std::chrono::duration_cast<std::chrono::milliseconds> (Clock::now() - start).count();
    }

    void addressOf (const sockaddr_storage& address, std::string& ip, int& port)
    {
        char text[INET6_ADDRSTRLEN] = {};

        if (address.ss_family == AF_INET)
        {
            const auto& v4 = reinterpret_cast<const sockaddr_in&> (address);
            ::inet_ntop (AF_INET, &v4.sin_addr, text, sizeof (text));
            port = ntohs (v4.sin_port);
        }
        else if (address.ss_family == AF_INET6)
        {
            const auto& v6 = reinterpret_cast<const sockaddr_in6&> (address);
            ::inet_ntop (AF_INET6, &v6.sin6_addr, text, sizeof (text));
            port = ntohs (v6.sin6_port);
        }

        ip = text;
    }
}

ClientConnection::ClientConnection (socket_t socket, int readTimeout, int writeTimeout)
    : fd (socket), readTimeoutMs (readTimeout), writeTimeoutMs (writeTimeout) {}

ClientConnection::~ClientConnection()
{
    ::close (fd);
}

bool ClientConnection::waitFor (short events, int timeoutMs) const
{
    pollfd p { fd, events, 0 };

    for (const auto start = Clock::now();;)
    {
        // Worked out again after each interrupted poll, so signals cannot stretch the wait. It
        // stops at 0 because poll takes a negative time-out as waiting for ever.
        const auto left = std::max (0, timeoutMs - msSince (start));
        const int n = ::poll (&p, 1, left);

        // An error or a hang-up counts as ready: the read or write that follows reports it.
        if (n > 0)
            return true;

        if (n == 0 || errno != EINTR)
            return false;
    }
}

bool ClientConnection::is_readable() const
{
    return taken < held.size() || (! ended && waitFor (POLLIN, readTimeoutMs));
}

bool ClientConnection::is_writable() const
{
    return waitFor (POLLOUT, writeTimeoutMs);
}

ssize_t ClientConnection::read (char* ptr, size_t size)
{
    if (taken < held.size())
    {
        // With 100 bytes held and 40 taken, a read of 50 gets 50; the next gets only the last 10,
        // without waiting for the socket to fill the rest.
        const auto n = std::min (size, held.size() - taken);
        std::memcpy (ptr, held.data() + taken, n);
        taken += n;

        if (taken == held.size())
        {
            held.clear();
            taken = 0;
        }

        return (ssize_t) n;
    }

    if (ended || ! waitFor (POLLIN, readTimeoutMs))
    {
        // A time-out is final: later reads fail at once instead of waiting the full time again.
        ended = true;
        return -1;
    }

    for (;;)
    {
        const auto n = ::recv (fd, ptr, size, 0);

        if (n > 0)
            return n;

        if (n < 0 && errno == EINTR)
            continue;

        ended = true;
        return n;
    }
}

ssize_t ClientConnection::write (const char* ptr, size_t size)
{
    if (! waitFor (POLLOUT, writeTimeoutMs))
        return -1;

    for (;;)
    {
        // MSG_NOSIGNAL makes a connection the client has closed an error return here; otherwise
        // SIGPIPE could end the whole process.
        const auto n = ::send (fd, ptr, size, MSG_NOSIGNAL);

        if (n >= 0 || errno != EINTR)
            return n;
    }
}

bool ClientConnection::writeAll (const std::string& bytes)
{
    for (size_t sent = 0; sent < bytes.size();)
    {
        // One send may take only part of the bytes, so the loop goes on from there. Each round
        // gets the write time-out afresh.
        const auto n = write (bytes.data() + sent, bytes.size() - sent);

        if (n <= 0)
            return false;

        sent += (size_t) n;
    }

    return true;
}

void ClientConnection::get_remote_ip_and_port (std::string& ip, int& port) const
{
    sockaddr_storage address {};
    socklen_t length = sizeof (address);

    // When the system call fails, `ip` and `port` keep the values the caller gave them.
    if (::getpeername (fd, reinterpret_cast<sockaddr*> (&address), &length) == 0)
        addressOf (address, ip, port);
}

void ClientConnection::get_local_ip_and_port (std::string& ip, int& port) const
{
    sockaddr_storage address {};
    socklen_t length = sizeof (address);

    if (::getsockname (fd, reinterpret_cast<sockaddr*> (&address), &length) == 0)
        addressOf (address, ip, port);
}

socket_t ClientConnection::socket() const
{
    return fd;
}

bool ClientConnection::awaitRequest (int idleMs, const std::function<bool()>& stopping)
{
    if (taken < held.size())
        return true;

    // Waits in short slices, so `stopping` is asked again about every 20 ms. A hang-up also ends
    // the wait with true; the read that follows finds the end.
    for (const auto start = Clock::now(); ! ended && ! stopping() && msSince (start) <= idleMs;)
        if (waitFor (POLLIN, stopCheckMs))
            return true;

    return false;
}

bool ClientConnection::fill()
{
    if (ended || ! waitFor (POLLIN, readTimeoutMs))
    {
        ended = true;
        return false;
    }

    char chunk[readChunk];

    for (;;)
    {
        const auto n = ::recv (fd, chunk, sizeof (chunk), 0);

        if (n > 0)
        {
            held.append (chunk, (size_t) n);
            return true;
        }

        if (n < 0 && errno == EINTR)
            continue;

        ended = true;
        return false;
    }
}

RequestHead ClientConnection::readHead (const HeadLimits& limits)
{
    for (;;)
    {
        // Each round scans all the unread bytes again, as a head may arrive in several pieces. If
        // the input ends first, the caller gets the verdict `incomplete`.
        auto head = scanRequestHead (std::string_view (held).substr (taken), limits);

        if (head.verdict != RequestHead::Verdict::incomplete || ! fill())
            return head;
    }
}

void ClientConnection::takeOut (const std::vector<std::pair<size_t, size_t>>& runs)
{
    // Goes from the last run to the first, because erasing shifts what comes after. With runs at
    // 10 and 30, erasing 30 first leaves offset 10 right.
    for (auto run = runs.rbegin(); run != runs.rend(); ++run)
        held.erase (taken + run->first, run->second);
}

void ClientConnection::lingerIfInputLeft()
{
    // Nothing held and nothing waiting in the socket: the connection can close without draining.
    if (taken == held.size() && ! waitFor (POLLIN, 0))
        return;

    ::shutdown (fd, SHUT_WR);

    char chunk[readChunk];
    size_t dropped = 0;

    // The byte limit is checked before each read, so the total can pass it by less than one chunk.
    for (const auto start = Clock::now(); dropped < lingerBytes && msSince (start) < lingerMs;)
    {
        if (! waitFor (POLLIN, lingerMs - msSince (start)))
            return;

        const auto n = ::recv (fd, chunk, sizeof (chunk), 0);

        if (n == 0 || (n < 0 && errno != EINTR))
            return;

        dropped += n > 0 ? (size_t) n : 0;
    }
}
