#include "Service.h"

#include "ShopPage.h"
#include "catalog/Json.h"
#include "catalog/Product.h"

#include <httplib.h>

#include <iostream>

namespace
{
    constexpr size_t streamBlock = 65536;

    void sendJson (httplib::Response& res, const juce::var& body)
    {
        res.set_content (juce::JSON::toString (body, true).toStdString(), "application/json");
    }

    void sendError (httplib::Response& res, int status, const juce::String& code)
    {
        auto* object = new juce::DynamicObject();
        object->setProperty ("error", code);
        res.status = status;
        sendJson (res, juce::var (object));
    }

    const Product* findProduct (const juce::String& id)
    {
        for (auto& p : products())
            if (p.id == id)
                return &p;

        return nullptr;
    }

    // Streams a file from disk in blocks, never holding it whole.
    void sendFile (httplib::Response& res, const juce::File& file, const char* contentType)
    {
        auto stream = std::make_shared<juce::FileInputStream> (file);

        if (stream->failedToOpen())
            return sendError (res, 500, "unreadable-file");

        res.set_content_provider ((size_t) stream->getTotalLength(), contentType,
            [stream] (size_t offset, size_t length, httplib::DataSink& sink)
            {
                char buffer[streamBlock];

                if (! stream->setPosition ((juce::int64) offset))
                    return false;

                const auto n = stream->read (buffer, (int) std::min (length, streamBlock));
                return n > 0 && sink.write (buffer, (size_t) n);
            });
    }
}

Service::Service (juce::File releaseFolder)
    : log ([] (const juce::String& line) { std::cout << line << std::endl; }),
      store (std::move (releaseFolder)),
      server (std::make_unique<httplib::Server>())
{
    addRoutes();
}

Service::~Service()
{
    stop();
}

void Service::addRoutes()
{
    auto& s = *server;
    s.set_payload_max_length (65536);

    s.Get ("/", [this] (const httplib::Request&, httplib::Response& res)
    {
        res.set_content (shopPage (store).toStdString(), "text/html; charset=utf-8");
    });

    s.Get ("/v1/catalog", [this] (const httplib::Request& req, httplib::Response& res)
    {
        const juce::String platform (req.get_param_value ("platform"));

        if (! ReleaseStore::isKnownPlatform (platform))
            return sendError (res, 400, "unknown-platform");

        juce::Array<juce::var> list;

        for (auto& p : products())
        {
            if (const auto release = store.latest (p.id, platform))
            {
                auto* entry = new juce::DynamicObject();
                entry->setProperty ("id", p.id);
                entry->setProperty ("name", p.name);
                entry->setProperty ("version", release->version);
                entry->setProperty ("size", release->archive.getSize());
                list.add (juce::var (entry));
            }
        }

        auto* body = new juce::DynamicObject();
        body->setProperty ("products", list);
        sendJson (res, juce::var (body));
    });

    s.Post ("/v1/download", [this] (const httplib::Request& req, httplib::Response& res)
    {
        juce::var request;

        if (parseJson (juce::String::fromUTF8 (req.body.data(), (int) req.body.size()), request).failed()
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

        const auto digest = digests.digestOf (release->archive);

        if (digest.isEmpty())
            return sendError (res, 500, "unreadable-file");

        res.set_header ("X-ZAV-Version", release->version.toStdString());
        res.set_header ("X-ZAV-SHA256", digest.toStdString());
        sendFile (res, release->archive, "application/zip");
    });

    s.Get (R"(/downloads/([^/]+))", [this] (const httplib::Request& req, httplib::Response& res)
    {
        const auto file = store.download (juce::String::fromUTF8 (req.matches[1].str().c_str()));

        if (! file)
            return sendError (res, 404, "not-found");

        res.set_header ("Cache-Control", "no-cache");
        sendFile (res, *file, file->hasFileExtension ("json") ? "application/json" : "application/octet-stream");
    });

    // Known paths asked with another method.
    const auto wrongMethod = [] (const char* allowed)
    {
        return [allowed] (const httplib::Request&, httplib::Response& res)
        {
            res.set_header ("Allow", allowed);
            sendError (res, 405, "method-not-allowed");
        };
    };

    s.Get ("/v1/download", wrongMethod ("POST"));
    for (auto* path : { "/v1/catalog", "/" })
    {
        s.Post (path, wrongMethod ("GET"));
        s.Put (path, wrongMethod ("GET"));
        s.Delete (path, wrongMethod ("GET"));
    }
    s.Put ("/v1/download", wrongMethod ("POST"));
    s.Delete ("/v1/download", wrongMethod ("POST"));

    // Every other failure still answers with a JSON "error".
    s.set_error_handler ([] (const httplib::Request&, httplib::Response& res)
    {
        if (res.body.empty())
            sendError (res, res.status, res.status == 404 ? "not-found" : "bad-request");
    });

    s.set_logger ([this] (const httplib::Request& req, const httplib::Response& res)
    {
        if (log)
            log (juce::String (req.remote_addr) + " " + req.method + " " + juce::String (req.path)
                 + " " + juce::String (res.status));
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

    serving = std::thread ([this] { server->listen_after_bind(); });
    return bound;
}

void Service::stop()
{
    server->stop();

    if (serving.joinable())
        serving.join();
}
