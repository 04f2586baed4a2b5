#pragma once

#include "CatalogCache.h"
#include "DigestCache.h"
#include "FileSender.h"
#include "ReleaseStore.h"

#include <functional>
#include <memory>
#include <thread>

class GuardedServer;

/** How the web service runs, as its command line sets it. */
struct ServiceSettings
{
    /** Threads serving connections. Each open connection holds one for as
        long as it lasts, a slow client's too, so this is how many clients can
        be served at once. */
    int threads = 256;

    /** Empty: the service sends files itself. Otherwise the front server's
        location for the release folder, and files go out through it (see FileSender). */
    juce::String accelRedirect;
};

/** The maker's web service: catalog, installer download, update manifest and
    images, and a shop page, all served from one release folder. */
class Service
{
public:
    explicit Service (juce::File releaseFolder, ServiceSettings settings = {});
    ~Service();

    /** Where each request's log line goes, if anywhere; set it before start. It is
        called on the serving threads, so it should only hand the line on (see LogWriter). */
    std::function<void (const juce::String&)> log;

    /** Binds the address (port 0 picks a free one) and serves on a thread of its own.
        Returns the port, or 0 when it cannot bind. */
    int start (const juce::String& host, int port);

    /** Stops listening and waits for the serving thread and the connections in progress. */
    void stop();

private:
    void configure (int threads);
    void addRoutes();

    ReleaseStore store;
    CatalogCache catalogs { store };
    DigestCache digests;
    FileSender files;
    std::unique_ptr<GuardedServer> server;
    int listener = -1;
    std::thread serving;
};
