#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace test
{
    /** A loopback proxy in front of a real server that passes every byte
        through, can cut one answer off after so many of its body's bytes, as
        a dropped connection does, and counts what the server sent on each
        connection. */
    class CuttingProxy
    {
    public:
        explicit CuttingProxy (int serverPort);
        ~CuttingProxy();

        int port() const noexcept { return boundPort; }
        juce::String base() const { return "http://127.0.0.1:" + juce::String (boundPort); }

        /** The answer to the next request whose head starts with
            `requestStart` ends after `bodyBytes` of its body have reached the
            client: the connection is closed, or with `stall` left open and
            silent until the client or the proxy goes. */
        void cutNext (const std::string& requestStart, juce::int64 bodyBytes, bool stall = false);

        /** One connection: the request's head as the client sent it, the
            answer's head as the server sent it, and how many of the body's
            bytes the server sent and the client got. */
        struct Exchange
        {
            std::string requestHead, responseHead;
            juce::int64 bodyFromServer = 0, bodyToClient = 0;
            bool cut = false;
        };

        std::vector<Exchange> exchanges() const;

        /** The value of a header in a head, or an empty string. */
        static std::string header (const std::string& head, const std::string& name);

    private:
        void acceptLoop();
        void relay (int client, size_t index);
        void claimCut (size_t index, juce::int64& cutAt, bool& stall);

        int serverPort;
        int listener = -1;
        int boundPort = 0;
        int wakePipe[2] { -1, -1 };
        std::atomic<bool> stopping { false };
        mutable std::mutex lock;
        std::vector<Exchange> seen;
        std::string cutRequest;
        juce::int64 nextCut = -1;
        bool nextStall = false;
        std::vector<std::thread> relays;
        std::thread accepting;
    };
}
