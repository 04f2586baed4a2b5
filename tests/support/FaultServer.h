#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace test
{
    /** A loopback HTTP server that answers every request with exactly the
        bytes it is given, to play a misbehaving web service: wrong lengths,
        missing headers, a connection cut or left hanging. */
    class FaultServer
    {
    public:
        /** `response` is sent as it stands; with `holdOpen` the connection then
            stays open, silent, until the server goes. */
        explicit FaultServer (std::string response, bool holdOpen = false);

        /** What one request gets: the bytes sent, then `block` sent `repeats`
            times for as long as the client takes them (a body far larger than
            the test holds in memory), and whether the connection then stays open. */
        struct Reply
        {
            std::string bytes;
            bool holdOpen = false;
            std::string block = {};
            long long repeats = 0;
        };

        /** Answers each request by its request line ("GET /v1/catalog?platform=linux HTTP/1.1"). */
        explicit FaultServer (std::function<Reply (const std::string& requestLine)> route);
        ~FaultServer();

        int port() const noexcept { return boundPort; }
        juce::String base() const { return "http://127.0.0.1:" + juce::String (boundPort); }

        /** The request lines and bodies received so far ("POST /v1/download" and so on). */
        std::vector<std::string> requestLines() const;
        std::vector<std::string> requestBodies() const;

        /** How many bytes of its reply each request got into the socket, once
            the server has stopped sending to every request it took (waiting
            at most ten seconds for that). */
        std::vector<long long> bytesSent() const;

        /** A service whose catalog offers the product at 1.2.0 and whose
            download of it starts and then stalls for good, so that an
            install job surely runs when a test acts. */
        static std::function<Reply (const std::string&)> stalledDownloadOf (const juce::String& productId);

        /** The maker's signed metadata offering the product alone, at
            `version` with the digest and size given, signed with the tests'
            signing key under the tests' key document. */
        static std::string signedOffer (const juce::String& productId, const juce::String& version,
                                        const std::string& sha256, long long size);

        /** Whether the request line asks for the catalog: the service's
            endpoint or the signed metadata. */
        static bool isCatalogRequest (const std::string& requestLine);

        /** A service whose catalog (and signed metadata, with a digest of
            "a"s and a size of a terabyte) offers the product at `version`
            alone and whose download answer is `download`; anything else gets a 404. */
        static std::function<Reply (const std::string&)> offering (const juce::String& productId, const juce::String& version,
                                                                  Reply download);

        /** The headers the maker's service sends with an archive of the product
            at `version`: the version, the digest and the signature over them
            made with the tests' key. */
        static std::vector<std::string> signedHeaders (const juce::String& productId, const juce::String& version,
                                                       const std::string& sha256);

        /** Whether a download has been asked for. */
        bool downloadAsked() const;

        /** A response with a status line, headers and a body; Content-Length is added unless given as -1. */
        static std::string answer (int status, const std::vector<std::string>& headers,
                                   const std::string& body, long long contentLength = -2);

    private:
        void serve();
        void handle (int connection);

        void start();

        std::string response;
        bool holdOpen = false;
        std::function<Reply (const std::string&)> route;
        int listener = -1;
        int boundPort = 0;
        int wakePipe[2] { -1, -1 };
        std::atomic<bool> stopping { false };
        mutable std::mutex lock;
        mutable std::condition_variable sendEnded;
        std::vector<std::string> lines, bodies;
        std::vector<long long> sent;
        std::vector<int> held;
        std::thread thread;
    };
}
