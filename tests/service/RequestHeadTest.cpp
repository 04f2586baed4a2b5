/*
 * Sends raw request heads to a running service to check where it stops accepting them and what it
 * answers. The small builders put together request text of exact byte counts, so a case can sit
 * right at a limit or one byte past it. The first test runs whole requests through a table of
 * expected statuses, bodies and connection headers. The second pours in heads that never end and
 * measures how much was taken and how far the process's memory grew.
 */
#include "support/RawConnection.h"
#include "support/RunningService.h"

#include <gtest/gtest.h>

#include <fstream>

namespace
{
    // Left without the blank line that ends a head, so that cases can add fields. Its Host line
    // counts as one of the header fields.
    const std::string catalogLine = "GET /v1/catalog?platform=linux HTTP/1.1\r\nHost: zav\r\n";

    // Builds one header line of exactly lineBytes, its line break included: for number 1 and 8192
    // bytes, 11 characters of name, 8179 of padding and 2 of line break. lineBytes must cover the
    // name and the break, as the subtraction is unsigned.
    std::string field (int number, size_t lineBytes)
    {
        auto line = "X-Field-" + std::to_string (number) + ": ";
        line += std::string (lineBytes - line.size() - 2, 'a');
        return line + "\r\n";
    }

    std::string fields (int count, size_t lineBytes)
    {
        std::string text;
        for (int i = 0; i < count; ++i)
            text += field (i, lineBytes);
        return text;
    }

    // The body is 40 bytes long, the length the good cases announce. Its unknown product gives a
    // 404 from the route itself, which shows that the head was accepted.
    std::string unknownProductDownload (const std::string& lengthLines)
    {
        return "POST /v1/download HTTP/1.1\r\nHost: zav\r\nContent-Type: application/json\r\n" + lengthLines
               + "\r\n{\"product\": \"nope\", \"platform\": \"linux\"}";
    }

    // The resident memory of this process, which runs the service, in KiB.
    long residentKiB()
    {
        std::ifstream status ("/proc/self/status");

        // Such a line reads like "VmRSS:   5120 kB"; past the six characters of the label, stol
        // skips the blanks and stops at the unit.
        for (std::string line; std::getline (status, line);)
            if (line.rfind ("VmRSS:", 0) == 0)
                return std::stol (line.substr (6));

        return -1;
    }

    struct HeadCase
    {
        const char* label;
        std::string request;
        const char* statusLine;
        const char* error;   // the JSON error code, or null for the catalog
        bool refused = false; // refused before any route: the connection then closes
    };
}

// With the Host line, 99 more fields make exactly 100 and 100 more make 101. Five lines of 7000
// bytes are each short enough but come to 35000, over the 32768 allowed in all.
TEST (ServiceHeads, HeadsBeyondTheLimitsAreRefusedAndThoseWithinAreServed)
{
    test::RunningService running;

    // Like nginx's large_client_header_buffers 4 8k: 8 KB a line and 32 KB in
    // all, and at most 100 header fields.
    const HeadCase cases[] = {
        { "line_of_8_kb",           catalogLine + field (1, 8192) + "\r\n",            "HTTP/1.1 200 OK", nullptr },
        { "99_fields_of_300_bytes", catalogLine + fields (99, 300) + "\r\n",           "HTTP/1.1 200 OK", nullptr },
        { "line_over_8_kb",         catalogLine + field (1, 8193) + "\r\n",            "HTTP/1.1 431 Request Header Fields Too Large", "headers-too-large", true },
        { "101_fields",             catalogLine + fields (100, 20) + "\r\n",           "HTTP/1.1 431 Request Header Fields Too Large", "headers-too-large", true },
        { "head_over_32_kb",        catalogLine + fields (5, 7000) + "\r\n",           "HTTP/1.1 431 Request Header Fields Too Large", "headers-too-large", true },
        { "request_line_over_8_kb", "GET /v1/catalog?platform=linux&x=" + std::string (8200, 'a') + " HTTP/1.1\r\nHost: zav\r\n\r\n",
                                    "HTTP/1.1 414 URI Too Long", "uri-too-long", true },
        { "one_content_length",     unknownProductDownload ("Content-Length: 40\r\n"), "HTTP/1.1 404 Not Found", "unknown-product" },
        { "same_length_twice",      unknownProductDownload ("Content-Length: 40\r\nContent-Length: 40\r\n"),
                                    "HTTP/1.1 404 Not Found", "unknown-product" },
        { "two_lengths",            unknownProductDownload ("Content-Length: 40\r\nContent-Length: 5\r\n"),
                                    "HTTP/1.1 400 Bad Request", "bad-request", true },
        { "two_lengths_in_a_list",  unknownProductDownload ("Content-Length: 40, 5\r\n"), "HTTP/1.1 400 Bad Request", "bad-request", true },
        { "length_not_a_number",    unknownProductDownload ("Content-Length: 4x1\r\n"), "HTTP/1.1 400 Bad Request", "bad-request", true },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        test::RawConnection raw (running.port);
        ASSERT_TRUE (raw.send (c.request));

        const auto head = raw.readHead();
        EXPECT_EQ (head.substr (0, head.find ("\r\n")), c.statusLine);
        const auto length = test::RawConnection::header (head, "Content-Length");
        ASSERT_FALSE (length.empty()) << head;
        // Read by its announced length, since the connection stays open after an accepted request.
        const auto body = raw.readBody (std::stoul (length));

        EXPECT_EQ (body, c.error != nullptr ? "{\"error\": \"" + std::string (c.error) + "\"}" : "{\"products\": []}");

        // What the client sent after a refused head is never read as a request.
        EXPECT_EQ (test::RawConnection::header (head, "Connection"), c.refused ? "close" : "");
    }
}

TEST (ServiceHeads, EndlessHeadsAreCutOffEarlyAndCostNoMemory)
{
    test::RunningService running;
    const auto before = residentKiB();
    ASSERT_GT (before, 0);

    const std::string lines = fields (640, 100);
    // None of these heads ever gets its blank line, so the service has to answer on size alone.
    const struct { const char* label; std::string start, repeated; const char* statusLine; } cases[] = {
        { "endless_header_lines",   catalogLine,                   lines,                       "HTTP/1.1 431 Request Header Fields Too Large" },
        { "one_endless_header",     catalogLine + "X-Endless: ",   std::string (65536, 'a'),    "HTTP/1.1 431 Request Header Fields Too Large" },
        { "endless_request_line",   "GET /v1/catalog?x=",          std::string (65536, 'a'),    "HTTP/1.1 414 URI Too Long" },
    };

    // 128 MB would take the service hundreds of megabytes to hold; a service
    // that stops reading at its limit makes the sending fail after what the
    // socket buffers on both sides hold.
    constexpr size_t offered = (size_t) 128 << 20, bound = (size_t) 32 << 20;

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        test::RawConnection raw (running.port);
        ASSERT_TRUE (raw.send (c.start));

        size_t sent = 0;
        // Stops at the first failed send. In chunks of 65536 bytes the full offer takes 2048
        // sends, and the bound is reached at 512.
        while (sent < offered && raw.send (c.repeated))
            sent += c.repeated.size();

        EXPECT_LT (sent, bound) << "the service went on reading";
        const auto head = raw.readHead();
        EXPECT_EQ (head.substr (0, head.find ("\r\n")), c.statusLine);
    }

    // Measured over all three cases together and with the test's own client included, as both run
    // in this process.
    const auto growth = residentKiB() - before;
    EXPECT_LT (growth, 64 * 1024) << "the service grew by " << growth << " KiB";
}
