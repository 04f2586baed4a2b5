#pragma once

#include <string>

namespace test
{
    /** A plain TCP connection to a loopback port, for clients that misbehave
        in ways an HTTP client library will not: requests sent a byte at a
        time, answers read slowly. Every wait is bounded; the connection
        closes with the object. */
    class RawConnection
    {
    public:
        /** Connects to 127.0.0.1:port. */
        explicit RawConnection (int port);
        ~RawConnection();

        bool isConnected() const noexcept { return fd >= 0; }

        /** Sends all the bytes; false when the connection fails. */
        bool send (const std::string& bytes);

        /** Tells the other side that nothing more will come (a half close); answers can still be read. */
        void finishSending();

        /** Reads up to the end of the answer's head (the blank line) and returns
            the head; bytes of the body read with it are kept for readBody. Empty
            when the head does not arrive within the time limit. */
        std::string readHead (int timeoutMs = 10000);

        /** Reads body bytes until `count` have arrived, the connection ends or the time limit passes. */
        std::string readBody (size_t count, int timeoutMs = 10000);

        /** The value of a header in a head that readHead returned; empty when it is missing. */
        static std::string header (const std::string& head, const std::string& name);

    private:
        bool readMore (int timeoutMs);

        int fd = -1;
        std::string pending;
    };
}
