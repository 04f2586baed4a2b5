/*
 * Throws mutated input at a running service and checks that what comes back is still well formed.
 * One test damages the Range header alone and compares the answer with the bytes of the file asked
 * for; the other damages whole requests, where a closed connection is accepted too. Both draw from
 * fixed random seeds, so a failing run can be repeated, and failure messages print the input with
 * its unreadable bytes escaped.
 */
#include "catalog/Product.h"
#include "support/Fuzz.h"
#include "support/RangedAnswer.h"
#include "support/RawConnection.h"
#include "support/RunningService.h"

#include <gtest/gtest.h>
#include <httplib.h>

namespace
{
    std::string bytesOf (const juce::MemoryBlock& block)
    {
        return { static_cast<const char*> (block.getData()), block.getSize() };
    }

    // The bytes with everything but printable ASCII as \xNN, for a failure message.
    std::string printable (const std::string& bytes)
    {
        static const char* hex = "0123456789abcdef";
        std::string text;

        for (const auto c : bytes)
        {
            // Unsigned, because a char such as 0xc3 may be negative and would then index hex out
            // of range; here it gives 12 and 3, written \xc3. The backslash is escaped too, so an
            // escape in the text cannot be mistaken for input.
            const auto byte = (unsigned char) c;

            if (byte >= 0x20 && byte < 0x7f && byte != '\\')
                text += c;
            else
                text += std::string ("\\x") + hex[byte >> 4] + hex[byte & 15];
        }

        return text;
    }
}

TEST (ServiceFuzz, EveryRangeHeaderGetsAWellFormedAnswerWithTheFilesBytes)
{
    test::RunningService running;
    const char* names[] = { "small.bin", "tiny.bin", "empty.bin" };
    // The seeds suit these sizes: bytes=10-20 lies inside the first file and starts just past the
    // end of the second, and no range can be satisfied in the empty one.
    const size_t sizes[] = { 1264, 10, 0 };
    std::string files[3];

    for (int i = 0; i < 3; ++i)
    {
        const auto path = running.releases / ("downloads/" + juce::String (names[i]));
        if (sizes[i] > 0)
            test::writeNoise (path, sizes[i], 40 + i);
        else
            test::writeFile (path, "");

        juce::MemoryBlock data;
        ASSERT_TRUE (path.loadFileAsData (data));
        files[i] = bytesOf (data);
    }

    const char* seeds[] = { "bytes=0-3", "bytes=-5", "bytes=7-", "bytes=0-3,6-8", "bytes=10-20,0-5,-1",
                            "bytes=0-5,3-8,4-", "bytes= 1 - 2 , 4-", "bytes=-0", "bytes=5-1,0-0", "Bytes=1-1" };
    juce::Random random (53);

    for (int run = 0; run < test::fuzzRuns(); ++run)
    {
        const auto seed = seeds[random.nextInt ((int) std::size (seeds))];
        auto range = bytesOf (test::mutated (juce::MemoryBlock (seed, std::strlen (seed)), random));

        // Kept to one header line of the request, and well within its limit.
        range.resize (std::min<size_t> (range.size(), 4000));
        // A line break would end the header early and a zero byte would cut the C string passed
        // below, so the service would see something other than what the message prints.
        for (auto& c : range)
            if (c == '\r' || c == '\n' || c == 0)
                c = ' ';

        const int which = run % 3;
        const auto answer = test::getWithRange (running.port, "/downloads/" + std::string (names[which]), range.c_str());
        ASSERT_EQ (answer.problemWith (files[which]), "") << "Range: " << printable (range) << " on " << names[which];
    }
}

TEST (ServiceFuzz, MangledRequestHeadsGetAnAnswerOrAClosedConnection)
{
    test::RunningService running;
    const auto& product = products().getReference (0);
    test::writeNoise (running.releases / "downloads/update.bin", 5000, 61);
    test::TempFolder work;
    test::writeNoise (work / "release.zip", 5000, 62);
    running.publish (product.id, "linux", "1.0.0", work / "release.zip");

    const std::string download = "{\"product\": \"" + product.id.toStdString() + "\", \"platform\": \"linux\"}";
    const std::string seeds[] = {
        "GET /v1/catalog?platform=linux HTTP/1.1\r\nHost: zav\r\nAccept: */*\r\nUser-Agent: fuzz\r\n\r\n",
        "POST /v1/download HTTP/1.1\r\nHost: zav\r\nContent-Type: application/json\r\nContent-Length: "
            + std::to_string (download.size()) + "\r\n\r\n" + download,
        "POST /v1/download HTTP/1.1\r\nHost: zav\r\nContent-Type: application/json\r\nRange: bytes=3000-\r\nContent-Length: "
            + std::to_string (download.size()) + "\r\n\r\n" + download,
        "GET /downloads/update.bin HTTP/1.1\r\nHost: zav\r\nRange: bytes=0-9,-5\r\nConnection: keep-alive\r\n\r\n",
    };
    juce::Random random (67);

    for (int run = 0; run < test::fuzzRuns(); ++run)
    {
        const auto& seed = seeds[random.nextInt ((int) std::size (seeds))];
        // Content-Length was worked out before the damage, so a mutated body can be longer or
        // shorter than announced.
        const auto request = bytesOf (test::mutated (juce::MemoryBlock (seed.data(), seed.size()), random));

        // Sent whole and then no more, so the service never waits for the rest of a head.
        test::RawConnection raw (running.port);
        // The result is left unchecked: the service may refuse and close before it has taken
        // everything.
        raw.send (request);
        raw.finishSending();
        const auto head = raw.readHead();

        // No head means the service closed the connection, which is allowed.
        if (head.empty())
            continue;

        ASSERT_EQ (head.substr (0, 9), "HTTP/1.1 ") << printable (request);
        const auto status = head.substr (9, 3);
        ASSERT_TRUE (status.size() == 3 && status.find_first_not_of ("0123456789") == std::string::npos) << head;

        const auto length = test::RawConnection::header (head, "Content-Length");
        ASSERT_FALSE (length.empty()) << head;

        // An answer to HEAD gives the length but no body, so there is nothing to count.
        if (request.rfind ("HEAD ", 0) != 0)
        {
            EXPECT_EQ (raw.readBody (std::stoul (length)).size(), std::stoul (length)) << head << printable (request);
        }
    }

    // A plain request on a new connection shows that the service outlived the damage.
    httplib::Client client ("127.0.0.1", running.port);
    const auto catalog = client.Get ("/v1/catalog?platform=linux");
    ASSERT_TRUE (catalog);
    EXPECT_EQ (catalog->status, 200);
}
