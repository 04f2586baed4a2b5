/*
 * Plays an HTTP server that gives prepared answers, including ones that announce more than they
 * send or that never close. A single thread accepts a connection, reads the request, picks the
 * reply by its first line, sends it and records the request and the bytes sent, then turns to the
 * next connection. The records are guarded by a mutex and can be read while the server runs. The
 * static functions build replies and routes with signed offers for tests of catalog and download.
 */
#include "support/FaultServer.h"

#include "catalog/SignedMetadata.h"
#include "install/ArchiveSignature.h"
#include "platform/Locations.h"
#include "support/UpdateKey.h"

#include <arpa/inet.h>
#include <ctime>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace test
{
// `route` stays empty here, which makes handle() give this one response to every request.
FaultServer::FaultServer (std::string responseBytes, bool keepOpen)
    : response (std::move (responseBytes)), holdOpen (keepOpen)
{
    start();
}

FaultServer::FaultServer (std::function<Reply (const std::string&)> routeRequest)
    : route (std::move (routeRequest))
{
    start();
}

void FaultServer::start()
{
    listener = ::socket (AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int yes = 1;
    ::setsockopt (listener, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof (yes));

    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl (INADDR_LOOPBACK);

    socklen_t length = sizeof (address);
    // The address asks for port 0, so the system chooses a free port; boundPort stays 0 if any of
    // the three calls fails.
    if (::bind (listener, reinterpret_cast<sockaddr*> (&address), sizeof (address)) == 0
        && ::listen (listener, 16) == 0
        && ::getsockname (listener, reinterpret_cast<sockaddr*> (&address), &length) == 0)
        boundPort = ntohs (address.sin_port);

    if (::pipe2 (wakePipe, O_CLOEXEC) != 0)
        wakePipe[0] = wakePipe[1] = -1;

    thread = std::thread ([this] { serve(); });
}

FaultServer::~FaultServer()
{
    stopping = true;
    // This wakes only the poll in serve(). A connection being handled is finished first, so the
    // join waits until its client has sent its request, or closed, and the reply has ended.
    if (wakePipe[1] >= 0)
        (void) ::write (wakePipe[1], "x", 1);

    thread.join();

    // Only the server thread adds to `held`, so the list is read without the lock once that thread
    // has ended.
    for (int fd : held)
        ::close (fd);

    for (int fd : { listener, wakePipe[0], wakePipe[1] })
        if (fd >= 0)
            ::close (fd);
}

std::string FaultServer::answer (int status, const std::vector<std::string>& headers, const std::string& body, long long contentLength)
{
    std::string text = "HTTP/1.1 " + std::to_string (status) + " Status\r\nConnection: close\r\n";

    for (auto& h : headers)
        text += h + "\r\n";

    // -1 leaves the header out, -2 announces the body's real size, and other values are announced
    // as given: 100000000 with a body of 65536 bytes looks like a download that breaks off.
    if (contentLength != -1)
        text += "Content-Length: " + std::to_string (contentLength == -2 ? (long long) body.size() : contentLength) + "\r\n";

    return text + "\r\n" + body;
}

std::vector<std::string> FaultServer::requestLines() const
{
    const std::lock_guard<std::mutex> guard (lock);
    return lines;
}

std::vector<std::string> FaultServer::requestBodies() const
{
    const std::lock_guard<std::mutex> guard (lock);
    return bodies;
}

std::vector<long long> FaultServer::bytesSent() const
{
    std::unique_lock<std::mutex> guard (lock);
    // A request is added to `lines` before its reply is sent and to `sent` afterwards, so equal
    // sizes mean that no reply is still going out. After 10 seconds the list is returned as it
    // stands.
    sendEnded.wait_for (guard, std::chrono::seconds (10), [this] { return sent.size() == lines.size(); });
    return sent;
}

void FaultServer::serve()
{
    while (! stopping)
    {
        pollfd fds[2] = { { listener, POLLIN, 0 }, { wakePipe[0], POLLIN, 0 } };

        if (::poll (fds, 2, -1) <= 0 || stopping)
            continue;

        const int connection = ::accept4 (listener, nullptr, nullptr, SOCK_CLOEXEC);

        // Handled on this thread, one connection at a time, so the same index in `lines`, `bodies`
        // and `sent` means the same request.
        if (connection >= 0)
            handle (connection);
    }
}

void FaultServer::handle (int connection)
{
    // Read the head, then as much body as it announces.
    std::string received;
    char buffer[4096];
    size_t headEnd = std::string::npos;
    size_t wanted = 0;

    // While the head is incomplete the first condition keeps the loop going. With the head ending
    // at 100 and a Content-Length of 20, it then reads until 124 bytes are there, the 4 being the
    // blank line.
    while (headEnd == std::string::npos || received.size() < headEnd + 4 + wanted)
    {
        const auto n = ::read (connection, buffer, sizeof (buffer));

        if (n <= 0)
            break;

        received.append (buffer, (size_t) n);

        // The length is looked up once, when the head is first complete. 15 is the length of
        // "content-length:", and without that header no body is awaited.
        if (headEnd == std::string::npos && (headEnd = received.find ("\r\n\r\n")) != std::string::npos)
        {
            const auto head = juce::String (received.substr (0, headEnd)).toLowerCase();
            const auto at = head.indexOf ("content-length:");
            wanted = at >= 0 ? (size_t) head.substring (at + 15).getLargeIntValue() : 0;
        }
    }

    // A client that closes without sending anything is still recorded, with an empty line.
    const auto line = received.substr (0, received.find ("\r\n"));
    // The route runs on the server thread without the lock, so state it shares with the test needs
    // its own protection.
    const auto reply = route ? route (line) : Reply { response, holdOpen };

    {
        // Recorded before the first byte of the reply, so a client that has its answer can rely on
        // finding its request in the lists.
        const std::lock_guard<std::mutex> guard (lock);
        lines.push_back (line);
        bodies.push_back (headEnd == std::string::npos ? std::string() : received.substr (headEnd + 4));
    }

    // Whatever the client no longer takes ends the reply.
    long long total = 0;
    // `total` grows with each partial send, so it is right even when the client leaves in the
    // middle of a block.
    const auto sendAll = [&] (const std::string& bytes)
    {
        for (size_t done = 0; done < bytes.size();)
        {
            const auto n = ::send (connection, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);

            if (n <= 0)
                return false;

            done += (size_t) n;
            total += n;
        }

        return true;
    };

    // The repeated block gives a long body without keeping all of it in memory.
    if (sendAll (reply.bytes))
        for (long long i = 0; i < reply.repeats; ++i)
            if (! sendAll (reply.block))
                break;

    {
        // Added even when sending failed, because bytesSent() waits for one entry per request.
        const std::lock_guard<std::mutex> guard (lock);
        sent.push_back (total);
    }

    sendEnded.notify_all();

    // A held connection stays open and silent until the destructor closes it, while the server
    // goes on to accept others.
    if (reply.holdOpen)
        held.push_back (connection);
    else
        ::close (connection);
}
}

namespace test
{
std::string FaultServer::signedOffer (const juce::String& productId, const juce::String& version,
                                      const std::string& sha256, long long size)
{
    // The juce::var made from this pointer below counts references to the object and frees it.
    auto* entry = new juce::DynamicObject();
    entry->setProperty ("id", productId);
    entry->setProperty ("version", version);
    entry->setProperty ("size", (juce::int64) size);
    entry->setProperty ("sha256", juce::String (sha256));
    entry->setProperty ("signature", ArchiveSignature::sign (signingKey().loadFileAsString(), productId, version, platform::word(), sha256));

    // The offer is dated now and its last time lies 86400 seconds, one day, ahead, so it is made
    // afresh for each test instead of being stored.
    const auto now = (juce::int64) std::time (nullptr);
    const auto content = signedMetadata::content (platform::word(), (juce::uint64) now, now, now + 86400,
                                                  juce::Array<juce::var> { juce::var (entry) }, {});
    return signedMetadata::make (content, keyDocument(), signingKey().loadFileAsString()).toStdString();
}

bool FaultServer::isCatalogRequest (const std::string& line)
{
    return line.rfind ("GET /v1/catalog", 0) == 0 || line.rfind ("GET /downloads/metadata-", 0) == 0;
}

std::function<FaultServer::Reply (const std::string&)> FaultServer::stalledDownloadOf (const juce::String& productId)
{
    // The id is put into the JSON without escaping, so it must not contain quotes or backslashes.
    const auto catalog = R"({"products": [{"id": ")" + productId.toStdString() + R"(", "version": "1.2.0"}]})";

    // Signed as the maker signs, so that the download begins.
    const auto digest = std::string (64, 'a');
    // The signature covers a made-up digest: it matches the headers and the offer, but not the
    // bytes that are sent.
    const auto signature = ArchiveSignature::sign (signingKey().loadFileAsString(), productId, "1.2.0", platform::word(), digest).toStdString();
    const auto metadata = signedOffer (productId, "1.2.0", digest, 100000000);

    // Everything is captured by value, because the returned function is called long after these
    // locals are gone.
    return [catalog, digest, signature, metadata] (const std::string& line) -> Reply
    {
        // The plain catalog and the signed metadata share this test and differ by path. Any other
        // request, whatever its method, gets the stalled download.
        if (isCatalogRequest (line))
            return { answer (200, { "Content-Type: application/json" }, line.rfind ("GET /v1/", 0) == 0 ? catalog : metadata), false };

        // More than the part's write buffer holds, so that bytes reach its file.
        return { answer (200, { "X-ZAV-SHA256: " + digest, "X-ZAV-Version: 1.2.0", "X-ZAV-Signature: " + signature },
                         std::string (64 << 10, 'x'), 100000000),
                 true };
    };
}

std::function<FaultServer::Reply (const std::string&)> FaultServer::offering (const juce::String& productId, const juce::String& version,
                                                                          Reply download)
{
    const auto catalog = R"({"products": [{"id": ")" + productId.toStdString() + R"(", "version": ")" + version.toStdString() + R"("}]})";
    // The offer announces 1 << 40 bytes, which is 1 TiB, and a digest of 64 letters, whatever
    // `download` really sends.
    const auto metadata = signedOffer (productId, version, std::string (64, 'a'), 1LL << 40);

    return [catalog, metadata, download] (const std::string& line) -> Reply
    {
        if (isCatalogRequest (line))
            return { answer (200, { "Content-Type: application/json" }, line.rfind ("GET /v1/", 0) == 0 ? catalog : metadata), false };

        // The caller's reply is used as it is, so it has to bring its own headers, for instance
        // those from signedHeaders().
        if (line.rfind ("POST /v1/download", 0) == 0)
            return download;

        return { answer (404, { "Content-Type: application/json" }, R"({"error": "not-found"})"), false };
    };
}

std::vector<std::string> FaultServer::signedHeaders (const juce::String& productId, const juce::String& version, const std::string& sha256)
{
    // Product, version, platform and digest are all signed together, so headers made for one
    // release do not fit another.
    const auto signature = ArchiveSignature::sign (signingKey().loadFileAsString(), productId, version, platform::word(), sha256);
    return { "X-ZAV-Version: " + version.toStdString(), "X-ZAV-SHA256: " + sha256, "X-ZAV-Signature: " + signature.toStdString() };
}

bool FaultServer::downloadAsked() const
{
    // Works on a copy of the list, and since requests are recorded before the reply, it is already
    // true while a download is still being sent or held open.
    for (auto& l : requestLines())
        if (l.rfind ("POST /v1/download", 0) == 0)
            return true;

    return false;
}
}
