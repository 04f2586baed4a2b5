#pragma once

#include "RequestHead.h"

#include <httplib.h>

#include <functional>

/** A client's connection as the HTTP layer reads and writes it, within the
    service's time limits. The service reads each request head itself first,
    to hold it to its limits before the HTTP layer stores a byte of it; what
    was read ahead is kept here and handed to the HTTP layer before anything
    more from the socket. The socket closes with the object. */
class ClientConnection : public httplib::Stream
{
public:
    ClientConnection (socket_t socket, int readTimeoutMs, int writeTimeoutMs);
    ~ClientConnection() override;

    bool is_readable() const override;
    bool is_writable() const override;
    ssize_t read (char* ptr, size_t size) override;
    ssize_t write (const char* ptr, size_t size) override;
    void get_remote_ip_and_port (std::string& ip, int& port) const override;
    void get_local_ip_and_port (std::string& ip, int& port) const override;
    socket_t socket() const override;

    /** Waits up to `idleMs` for a request to begin. False when none does, the
        input has ended, or `stopping` turns true meanwhile. */
    bool awaitRequest (int idleMs, const std::function<bool()>& stopping);

    /** Reads until what is held begins with a whole request head or passes a
        limit, or until the client ends its input or pauses beyond the read time-out. */
    RequestHead readHead (const HeadLimits& limits);

    /** Drops runs of the held bytes (offsets from the first byte not yet read
        by the HTTP layer, in ascending order), such as header lines the HTTP
        layer must not see. */
    void takeOut (const std::vector<std::pair<size_t, size_t>>& runs);

    /** Sends all of `bytes`; false when the client does not take them in time. */
    bool writeAll (const std::string& bytes);

    /** Closing with input left unread makes the system reset the connection,
        which can destroy the answer before the client has read it. So when
        input is left, this says that nothing more will be sent and reads and
        drops what the client still sends, up to 64 KB and for a second at
        most. Call it before the object goes, once nothing more will be sent. */
    void lingerIfInputLeft();

private:
    bool waitFor (short events, int timeoutMs) const;
    bool fill();

    socket_t fd;
    int readTimeoutMs, writeTimeoutMs;
    std::string held;    // read from the socket ahead of the HTTP layer
    size_t taken = 0;    // how much of `held` the HTTP layer has read
    bool ended = false;  // the client ended its input, or paused beyond the read time-out
};
