#pragma once

#include "RequestHead.h"

#include <httplib.h>

class ClientConnection;

/** The HTTP layer with the service's own handling of each connection. It
    reads every request head itself, so that a head beyond the limits is
    refused with 414 or 431 (and conflicting lengths with 400) before the HTTP
    layer, which holds every line it is sent, has stored any of it; and it
    keeps the Range header from the HTTP layer's own range handling, which
    would refuse ranges that RFC 9110 lets through and apply the rest to every
    answer, error answers included. The routes still see Range: FileSender
    answers it. */
class GuardedServer : public httplib::Server
{
public:
    /** Logs each answer, those to refused heads too. */
    void setLogger (httplib::Logger logger);

private:
    bool process_and_close_socket (socket_t socket) override;
    void refuse (ClientConnection& connection, const RequestHead& head) const;

    const HeadLimits limits {};
    httplib::Logger logger;
};
