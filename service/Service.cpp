#include "Service.h"

#include "ErrorAnswer.h"
#include "GuardedServer.h"
#include "ReleaseSignature.h"
#include "RequestLog.h"
#include "ShopPage.h"
#include "catalog/Json.h"
#include "catalog/Product.h"

#include <httplib.h>

#include <algorithm>
#include <string_view>

#include <sys/socket.h>

namespace
{
    // A client that goes silent this long while sending its request, or while
    // it should take the answer, loses its connection; so does an idle
    // keep-alive connection after keepAliveSeconds.
    constexpr time_t readTimeoutSeconds = 5, writeTimeoutSeconds = 10, keepAliveSeconds = 5;
    constexpr size_t keepAliveRequests = 1000;
    constexpr size_t maxBodyBytes = 65536;

    // The HTTP library listens with a queue of 5 connections not yet accepted;
    // in a burst of more, the system drops or resets the rest.
    constexpr int listenQueue = 1024;

    // The code of an error answer that the HTTP layer made before any route ran.
    juce::String errorCodeFor (int status)
    {
        switch (status)
        {
            case 404: return "not-found";
            case 413: return "body-too-large";
            case 500: return "internal-error";
            default:  return "bad-request";
        }
    }

    const Product* findProduct (const juce::String& id)
    {
        for (auto& p : products())
            if (p.id == id)
                return &p;

        return nullptr;
    }

    httplib::Server::HandlerResponse refuse (httplib::Response& res, int status, const juce::String& code)
    {
        sendError (res, status, code);
        return httplib::Server::HandlerResponse::Handled;
    }

    // JUCE handles malformed UTF-8 unsafely: a string made from it is sized by
    // what JUCE decodes but takes the raw bytes, written past its end or read
    // past what was written. Text from a client is converted only when valid.
    bool isUtf8 (const std::string& bytes)
    {
        return juce::CharPointer_UTF8::isValidString (bytes.data(), (int) bytes.size());
    }

    bool holdsControlCharacter (const std::string& text)
    {
        return std::any_of (text.begin(), text.end(), [] (char c) { return (unsigned char) c < 0x20 || c == 0x7f; });
    }

    // The methods a known path answers (for the Allow header), or nullptr for any other path.
    const char* allowedMethods (const std::string& path)
    {
        static const std::string downloads = "/downloads/";

        if (path == "/" || path == "/v1/catalog")
            return "GET, HEAD";

        if (path == "/v1/download")
            return "POST";

        if (path.size() > downloads.size() && path.compare (0, downloads.size(), downloads) == 0
            && path.find ('/', downloads.size()) == std::string::npos)
            return "GET, HEAD";

        return nullptr;
    }

    // Whether a list such as "GET, HEAD" names the method.
    bool allows (const char* allowed, const std::string& method)
    {
        for (std::string_view rest (allowed);;)
        {
            const auto comma = rest.find (", ");

            if (rest.substr (0, comma) == method)
                return true;

            if (comma == std::string_view::npos)
                return false;

            rest.remove_prefix (comma + 2);
        }
    }
}

Service::Service (juce::File releaseFolder, ServiceSettings settings)
    : store (releaseFolder),
      files (releaseFolder, settings.accelRedirect),
      server (std::make_unique<GuardedServer>())
{
    configure (settings.threads);
    addRoutes();
}

Service::~Service()
{
    stop();
}

void Service::configure (int threads)
{
    auto& s = *server;
    const auto poolSize = (size_t) std::max (1, threads);
    s.new_task_queue = [poolSize] { return new httplib::ThreadPool (poolSize); };

    // Small answers go out at once instead of waiting for the client's acknowledgement.
    s.set_tcp_nodelay (true);
    s.set_read_timeout (readTimeoutSeconds);
    s.set_write_timeout (writeTimeoutSeconds);
    s.set_keep_alive_timeout (keepAliveSeconds);
    s.set_keep_alive_max_count (keepAliveRequests);
    s.set_payload_max_length (maxBodyBytes);

    // Instead of the library's SO_REUSEPORT, which would let a second service
    // bind the same port unnoticed and take half of its connections.
    s.set_socket_options ([this] (int socket)
    {
        int yes = 1;
        ::setsockopt (socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof (yes));
        listener = socket;
    });
}

void Service::addRoutes()
{
    auto& s = *server;

    s.set_pre_routing_handler ([] (const httplib::Request& req, httplib::Response& res)
    {
        // The path is decoded: a NUL would cut a file name short and a line break would forge a log line.
        if (holdsControlCharacter (req.path))
            return refuse (res, 400, "bad-request");

        if (const auto allowed = allowedMethods (req.path); allowed != nullptr && ! allows (allowed, req.method))
        {
            res.set_header ("Allow", allowed);
            return refuse (res, 405, "method-not-allowed");
        }

        // Only a body with an announced length is held to the size limit; a
        // chunked body would be read without end, and without any length the
        // HTTP layer would wait for the client to close before answering.
        if (req.has_header ("Transfer-Encoding")
            || ((req.method == "POST" || req.method == "PUT" || req.method == "PATCH") && ! req.has_header ("Content-Length")))
            return refuse (res, 411, "length-required");

        // A compressed body would be unpacked in memory beyond the size limit.
        if (req.has_header ("Content-Encoding"))
            return refuse (res, 415, "unsupported-encoding");

        return httplib::Server::HandlerResponse::Unhandled;
    });

    s.Get ("/", [this] (const httplib::Request&, httplib::Response& res)
    {
        res.set_content (shopPage (store).toStdString(), "text/html; charset=utf-8");
    });

    s.Get ("/v1/catalog", [this] (const httplib::Request& req, httplib::Response& res)
    {
        const juce::String platform (req.get_param_value ("platform"));

        if (! ReleaseStore::isKnownPlatform (platform))
            return sendError (res, 400, "unknown-platform");

        res.set_content (*catalogs.answerFor (platform), "application/json");
    });

    s.Post ("/v1/download", [this] (const httplib::Request& req, httplib::Response& res)
    {
        juce::var request;

        if (! isUtf8 (req.body) || parseJson (juce::String::fromUTF8 (req.body.data(), (int) req.body.size()), request).failed()
            || request.getDynamicObject() == nullptr)
            return sendError (res, 400, "malformed-json");

        const auto productId = request["product"], platform = request["platform"];

        if (! productId.isString() || ! platform.isString())
            return sendError (res, 400, "missing-field");

        if (findProduct (productId.toString()) == nullptr)
            return sendError (res, 404, "unknown-product");

        if (! ReleaseStore::isKnownPlatform (platform.toString()))
            return sendError (res, 400, "unknown-platform");

        const auto release = store.latest (productId.toString(), platform.toString());

        if (! release)
            return sendError (res, 404, "no-release");

        // Digest and body come from this one open file, so they agree even when
        // the maker replaces the release meanwhile.
        auto file = std::make_shared<const platform::ReadOnlyFile> (release->archive);
        const auto digest = file->isOpen() ? digests.digestOf (release->archive.getFullPathName(), *file) : juce::String();

        if (digest.isEmpty())
            return sendError (res, 500, "unreadable-file");

        res.set_header ("X-ZAV-Version", release->version.toStdString());
        res.set_header ("X-ZAV-SHA256", digest.toStdString());

        // A damaged signature file goes unsent: an application with the key refuses the archive either way.
        juce::String signature, problem;

        if (! ReleaseSignature::read (release->archive, signature, problem) && log)
            log (problem);

        if (signature.isNotEmpty())
            res.set_header ("X-ZAV-Signature", signature.toStdString());


        // A Range asks for the rest of a cut-off download; the headers above
        // let the client tell whether the rest belongs to the part it kept.
        files.send (req, res, std::move (file), release->archive, "application/zip", FileSender::Ranges::anyMethod);
    });

    s.Get (R"(/downloads/([^/]+))", [this] (const httplib::Request& req, httplib::Response& res)
    {
        // No file the downloads folder serves has a name that is no UTF-8.
        const auto name = req.matches[1].str();

        if (! isUtf8 (name))
            return sendError (res, 404, "not-found");

        const auto path = store.download (juce::String::fromUTF8 (name.data(), (int) name.size()));

        if (! path)
            return sendError (res, 404, "not-found");

        auto file = std::make_shared<const platform::ReadOnlyFile> (*path);

        if (! file->isOpen())
            return sendError (res, 404, "not-found");

        res.set_header ("Cache-Control", "no-cache");
        files.send (req, res, std::move (file), *path, path->hasFileExtension ("json") ? "application/json" : "application/octet-stream");
    });

    s.set_exception_handler ([] (const httplib::Request&, httplib::Response& res, std::exception_ptr)
    {
        res.body.clear();
        sendError (res, 500, "internal-error");
    });

    // Every other failure still answers with a JSON "error".
    s.set_error_handler ([] (const httplib::Request&, httplib::Response& res)
    {
        if (res.body.empty())
            sendError (res, res.status, errorCodeFor (res.status));
    });

    s.setLogger ([this] (const httplib::Request& req, const httplib::Response& res)
    {
        if (log)
            log (requestLogLine (req.remote_addr, req.method, req.path, res.status));
    });
}

int Service::start (const juce::String& host, int port)
{
    const auto address = host.toStdString();
    int bound = 0;

    if (port == 0)
        bound = server->bind_to_any_port (address);
    else if (server->bind_to_port (address, port))
        bound = port;

    if (bound <= 0)
        return 0;

    // Listening again on the bound socket only widens its queue.
    ::listen (listener, listenQueue);

    serving = std::thread ([this] { server->listen_after_bind(); });

    // The library ignores a stop asked for before its loop runs, so a stop
    // right after starting would wait for ever.
    for (int waited = 0; waited < 5000 && ! server->is_running(); ++waited)
        std::this_thread::sleep_for (std::chrono::milliseconds (1));

    return bound;
}

void Service::stop()
{
    server->stop();

    if (serving.joinable())
        serving.join();
}
