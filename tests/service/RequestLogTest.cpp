/*
 * Checks that a request log line shows control characters, blanks, backslashes and non-ASCII bytes
 * of a path as \xNN, so one request stays one line.
 */
#include "RequestLog.h"

#include <gtest/gtest.h>

TEST (RequestLog, WritesEveryByteThatCouldBreakOrFakeALineAsAnEscape)
{
    // The case with a zero byte gives its length, as a plain literal would end there.
    const struct { std::string path, logged; } cases[] = {
        { "/v1/catalog",                      "/v1/catalog" },
        { std::string ("/a\0b", 4),           "/a\\x00b" },
        { "/a\nb\rc\td",                      "/a\\x0ab\\x0dc\\x09d" },
        { "/\x1b[2J\x7f",                     "/\\x1b[2J\\x7f" },
        { "/a\\x0a",                          "/a\\x5cx0a" },
        { "/caf\xc3\xa9",                     "/caf\\xc3\\xa9" },
        { "/x 200",                           "/x\\x20200" },
    };

    for (auto& c : cases)
        EXPECT_EQ (requestLogLine ("127.0.0.1", "GET", c.path, 404), "127.0.0.1 GET " + c.logged + " 404");

    // The method is escaped like the path, and empty parts keep their separating blanks.
    EXPECT_EQ (requestLogLine ("", "FO\nO", "", 400), " FO\\x0aO  400");
}
