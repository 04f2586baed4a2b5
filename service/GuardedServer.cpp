/*
 * Serves one connection for as long as it lasts. Each round of the keep-alive loop waits for a
 * request, reads its head ahead of the HTTP layer, then either refuses it here or passes the
 * connection to process_request, with the Range lines taken out and handed back through a
 * callback.
 */
#include "GuardedServer.h"

#include "ClientConnection.h"
#include "ErrorAnswer.h"

namespace
{
    // What is under a millisecond is cut off: 5 s and 500900 µs give 5500.
    int milliseconds (time_t seconds, time_t microseconds)
    {
        return (int) (seconds * 1000 + microseconds / 1000);
    }

    struct Refusal
    {
        int status;
        const char* reason;
        const char* code;
    };

    // Meant for verdicts that refuse: whatever is not one of the two size verdicts becomes a 400.
    Refusal refusalFor (RequestHead::Verdict verdict)
    {
        if (verdict == RequestHead::Verdict::uriTooLong)
            return { 414, "URI Too Long", "uri-too-long" };

        if (verdict == RequestHead::Verdict::fieldsTooLarge)
            return { 431, "Request Header Fields Too Large", "headers-too-large" };

        return { 400, "Bad Request", "bad-request" };
    }
}

void GuardedServer::setLogger (httplib::Logger newLogger)
{
    // Copied before the move below empties it. refuse() needs its own copy, since a refused head
    // doesn't pass through process_request.
    logger = newLogger;
    set_logger (std::move (newLogger));
}

bool GuardedServer::process_and_close_socket (socket_t socket)
{
    ClientConnection connection (socket, milliseconds (read_timeout_sec_, read_timeout_usec_),
                                 milliseconds (write_timeout_sec_, write_timeout_usec_));
    const auto stopping = [this] { return svr_sock_ == INVALID_SOCKET; };
    bool served = false;

    for (auto left = keep_alive_max_count_; left > 0; --left)
    {
        if (! connection.awaitRequest (milliseconds (keep_alive_timeout_sec_, 0), stopping))
            break;

        const auto head = connection.readHead (limits);

        if (head.verdict != RequestHead::Verdict::complete && head.verdict != RequestHead::Verdict::incomplete)
        {
            refuse (connection, head);
            served = false;
            break;
        }

        // An incomplete head is the input's end or a pause beyond the read
        // time-out: the HTTP layer reads what there is and answers or closes
        // as for any broken request.
        connection.takeOut (head.rangeLines);
        bool closed = false;
        // With left == 1 the HTTP layer knows this is the last request and announces the close. It
        // runs the callback after its own look at Range, so the values put back reach only the
        // routes.
        served = process_request (connection, left == 1, closed, [&head] (httplib::Request& req)
        {
            for (auto& range : head.ranges)
                req.headers.emplace ("Range", range);
        });

        if (! served || closed)
            break;
    }

    // A refusal leaves input unread, and closing a TCP socket over unread input can reset the
    // connection and lose the answer.
    connection.lingerIfInputLeft();
    return served;
}

void GuardedServer::refuse (ClientConnection& connection, const RequestHead& head) const
{
    const auto refusal = refusalFor (head.verdict);
    httplib::Response res;
    sendError (res, refusal.status, refusal.code);

    // The rest of the head, and whatever follows it, is never read.
    std::string answer = "HTTP/1.1 " + std::to_string (refusal.status) + " " + refusal.reason + "\r\n";
    for (auto& [name, value] : res.headers)
        answer += name + ": " + value + "\r\n";
    answer += "Content-Length: " + std::to_string (res.body.size()) + "\r\nConnection: close\r\n\r\n" + res.body;
    connection.writeAll (answer);

    if (logger)
    {
        httplib::Request req;
        req.method = head.method;
        // The query is cut off before decoding, so an encoded question mark stays in the path:
        // /a%3Fb?c=1 is logged as /a?b.
        req.path = httplib::detail::decode_url (head.target.substr (0, head.target.find ('?')), false);
        connection.get_remote_ip_and_port (req.remote_addr, req.remote_port);
        logger (req, res);
    }
}
