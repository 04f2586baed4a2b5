#pragma once

#include "DigestCache.h"
#include "ReleaseStore.h"

#include <functional>
#include <memory>
#include <thread>

namespace httplib { class Server; }

/** The maker's web service: catalog, installer download, update manifest and
    images, and a shop page, all served from one release folder. */
class Service
{
public:
    explicit Service (juce::File releaseFolder);
    ~Service();

    /** Where each request's log line goes; standard output unless replaced before start. */
    std::function<void (const juce::String&)> log;

    /** Binds the address (port 0 picks a free one) and serves on a thread of its own.
        Returns the port, or 0 when it cannot bind. */
    int start (const juce::String& host, int port);

    /** Stops listening and waits for the serving thread. */
    void stop();

private:
    void addRoutes();

    ReleaseStore store;
    DigestCache digests;
    std::unique_ptr<httplib::Server> server;
    std::thread serving;
};
