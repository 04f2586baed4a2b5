/*
 * Relays connections between clients and a server on the same machine, records what passes, and
 * can end one chosen answer early. The accept thread gives each client a record in `seen` and a
 * relay thread that knows the record by its index. One mutex guards the records and the pending
 * cut. A relay looks for a cut once, when its answer's head is complete, so cutNext() has to be
 * called before that. The destructor wakes all threads through a pipe and joins them.
 */
#include "support/CuttingProxy.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace test
{
namespace
{
    // send may take only part of the data, hence the loop. MSG_NOSIGNAL makes a closed peer an
    // error here instead of a signal that would end the test process.
    bool sendAll (int fd, const char* data, size_t size)
    {
        for (size_t sent = 0; sent < size;)
        {
            const auto n = ::send (fd, data + sent, size - sent, MSG_NOSIGNAL);

            if (n <= 0)
                return false;

            sent += (size_t) n;
        }

        return true;
    }

    int connectTo (int port)
    {
        const int fd = ::socket (AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
        address.sin_port = htons ((uint16_t) port);

        if (fd >= 0 && ::connect (fd, reinterpret_cast<sockaddr*> (&address), sizeof (address)) == 0)
            return fd;

        if (fd >= 0)
            ::close (fd);

        return -1;
    }
}

CuttingProxy::CuttingProxy (int port) : serverPort (port)
{
    listener = ::socket (AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int yes = 1;
    ::setsockopt (listener, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof (yes));

    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl (INADDR_LOOPBACK);

    // The address asks for port 0, so the system picks a free one and getsockname reads it back.
    // If any step fails, boundPort stays 0.
    socklen_t length = sizeof (address);
    if (::bind (listener, reinterpret_cast<sockaddr*> (&address), sizeof (address)) == 0
        && ::listen (listener, 16) == 0
        && ::getsockname (listener, reinterpret_cast<sockaddr*> (&address), &length) == 0)
        boundPort = ntohs (address.sin_port);

    if (::pipe2 (wakePipe, O_CLOEXEC) != 0)
        wakePipe[0] = wakePipe[1] = -1;

    // Started last, since the loop uses the listener and the pipe at once.
    accepting = std::thread ([this] { acceptLoop(); });
}

CuttingProxy::~CuttingProxy()
{
    // The byte is never read, so every poll of every relay wakes from now on.
    stopping = true;
    if (wakePipe[1] >= 0)
        (void) ::write (wakePipe[1], "x", 1);

    // The accept thread goes first: it alone adds to `relays`, so after this join the vector can
    // be walked without the lock.
    accepting.join();

    for (auto& t : relays)
        t.join();

    // Closed only after every thread has ended, since they poll these descriptors.
    for (int fd : { listener, wakePipe[0], wakePipe[1] })
        if (fd >= 0)
            ::close (fd);
}

void CuttingProxy::cutNext (const std::string& requestStart, juce::int64 bodyBytes, bool stall)
{
    // A second call before the first cut is claimed replaces it.
    const std::lock_guard<std::mutex> guard (lock);
    cutRequest = requestStart;
    nextCut = bodyBytes;
    nextStall = stall;
}

void CuttingProxy::claimCut (size_t index, juce::int64& cutAt, bool& stall)
{
    const std::lock_guard<std::mutex> guard (lock);

    // rfind at position 0 tests for a prefix. Setting nextCut back to -1 under the same lock means
    // only one connection gets the cut.
    if (nextCut >= 0 && seen[index].requestHead.rfind (cutRequest, 0) == 0)
    {
        cutAt = nextCut;
        stall = nextStall;
        nextCut = -1;
    }
}

std::vector<CuttingProxy::Exchange> CuttingProxy::exchanges() const
{
    const std::lock_guard<std::mutex> guard (lock);
    return seen;
}

std::string CuttingProxy::header (const std::string& head, const std::string& name)
{
    const auto lower = juce::String (head).toLowerCase();
    // The line break in front and the colon behind make the name match whole and keep the first
    // line of the head out of the search. Lower case serves only the search; the value is taken
    // from the original text.
    const auto at = lower.indexOf ("\r\n" + juce::String (name).toLowerCase() + ":");

    if (at < 0)
        return {};

    // The 3 covers the line break and the colon: for "\r\nETag: x" the value starts 7 characters
    // on, and trim removes the space.
    return juce::String (head).substring (at + 3 + (int) name.length()).upToFirstOccurrenceOf ("\r\n", false, false).trim().toStdString();
}

void CuttingProxy::acceptLoop()
{
    while (! stopping)
    {
        pollfd fds[2] = { { listener, POLLIN, 0 }, { wakePipe[0], POLLIN, 0 } };

        if (::poll (fds, 2, -1) <= 0 || stopping)
            continue;

        const int client = ::accept4 (listener, nullptr, nullptr, SOCK_CLOEXEC);

        if (client < 0)
            continue;

        // Held for both additions, so the record exists before its relay can look at it. The relay
        // gets an index and not a reference, because growing the vector moves the records.
        const std::lock_guard<std::mutex> guard (lock);
        seen.emplace_back();
        relays.emplace_back ([this, client, index = seen.size() - 1] { relay (client, index); });
    }
}

void CuttingProxy::relay (int client, size_t index)
{
    const int server = connectTo (serverPort);
    std::string request, response;
    bool requestHeadDone = false, responseHeadDone = false, stalled = false, stall = false;
    juce::int64 cutAt = -1;
    char buffer[65536];

    while (server >= 0 && ! stopping)
    {
        // poll ignores a negative descriptor, so a stalled relay no longer reads from the server
        // but still notices the client leaving or the proxy stopping.
        pollfd fds[3] = { { client, POLLIN, 0 }, { stalled ? -1 : server, POLLIN, 0 }, { wakePipe[0], POLLIN, 0 } };

        if (::poll (fds, 3, -1) <= 0 || stopping)
            break;

        if (fds[0].revents != 0)
        {
            const auto n = ::read (client, buffer, sizeof (buffer));

            if (n <= 0 || ! sendAll (server, buffer, (size_t) n))
                break;

            if (! requestHeadDone)
            {
                request.append (buffer, (size_t) n);

                // The head may arrive in pieces, so it is collected until the blank line. Keeping
                // two bytes past `end` leaves the last header its line break.
                if (const auto end = request.find ("\r\n\r\n"); end != std::string::npos)
                {
                    requestHeadDone = true;
                    const std::lock_guard<std::mutex> guard (lock);
                    seen[index].requestHead = request.substr (0, end + 2);
                }
            }
        }

        if (fds[1].revents == 0)
            continue;

        const auto n = ::read (server, buffer, sizeof (buffer));

        if (n <= 0)
            break;

        const char* body = buffer;
        auto bodySize = (size_t) n;

        if (! responseHeadDone)
        {
            response.append (buffer, (size_t) n);
            const auto end = response.find ("\r\n\r\n");

            if (end == std::string::npos)
            {
                if (! sendAll (client, buffer, (size_t) n))
                    break;

                continue;
            }

            responseHeadDone = true;
            const auto bodyInResponse = response.size() - (end + 4);
            // The last read may hold the end of the head and the start of the body. With 200 bytes
            // collected before, a read of 100 and a head of 254 bytes in all, 46 bytes are body
            // and they start at buffer + 54.
            body = buffer + (size_t) n - bodyInResponse;
            bodySize = bodyInResponse;

            if (! sendAll (client, buffer, (size_t) n - bodyInResponse))
                break;

            {
                const std::lock_guard<std::mutex> guard (lock);
                seen[index].responseHead = response.substr (0, end + 2);
            }

            // Everything the server sends on this connection after its first head counts as body.
            claimCut (index, cutAt, stall);
        }

        juce::int64 passed = 0;
        bool cutNow = false;

        {
            const std::lock_guard<std::mutex> guard (lock);
            auto& exchange = seen[index];
            exchange.bodyFromServer += (juce::int64) bodySize;
            passed = (juce::int64) bodySize;

            // With a cut at 1000, 900 bytes passed on and 300 just read, 100 more go out and the
            // client ends at exactly 1000, while bodyFromServer counts all 300. A cut at 0 ends
            // the answer right after its head.
            if (cutAt >= 0 && exchange.bodyToClient + passed >= cutAt)
            {
                passed = cutAt - exchange.bodyToClient;
                cutNow = exchange.cut = true;
            }

            exchange.bodyToClient += passed;
        }

        if (! sendAll (client, body, (size_t) passed))
            break;

        if (cutNow && ! stall)
            break;

        // Once this is true the server's descriptor is no longer polled, so the loop does not get
        // here again to reset it.
        stalled = cutNow;
    }

    if (server >= 0)
        ::close (server);

    ::close (client);
}
}
