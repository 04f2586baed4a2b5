/*
 * Compares two ways of serving one release folder: a service that sends the files itself, and
 * nginx in front of a second service that merely names the file to send. The same request goes to
 * both, and status, headers and bytes are held against each other and, for ranges, against a table
 * of expected answers. Both services share the folder of the running service, and nginx is started
 * last because it needs that service's port and folder. Where the nginx program is not installed,
 * the tests are skipped.
 */
#include "Service.h"
#include "catalog/Product.h"
#include "install/ArchiveSignature.h"
#include "install/Ed25519.h"
#include "install/Sha256.h"
#include "support/RangedAnswer.h"
#include "support/RawConnection.h"
#include "support/RunningNginx.h"
#include "support/RunningService.h"
#include "support/UpdateKey.h"

#include <gtest/gtest.h>
#include <httplib.h>

namespace
{
// One request sent to both servers. The label goes into the failure trace, and the body is used
// for POST alone.
struct Request
{
    const char* label;
    const char* method;
    const char* path;
    const char* body;   // "ID" stands for the product's id
};
}

TEST (NginxFront, AnswersAsTheServiceAloneDoesWithTheFilesSentByNginx)
{
    if (! test::RunningNginx::program().existsAsFile())
        GTEST_SKIP() << "There is no nginx at " << test::RunningNginx::program().getFullPathName()
                     << " (Debian's nginx-light, which scripts/setup.sh installs).";

    // The service behind nginx hands files over; another on the same folder sends them itself.
    test::RunningService behind ({ 8, "/_releases/" });
    // Built from the folder alone, without the "/_releases/" prefix the other one gets, so this
    // service has no hand-over to nginx and its answers serve as the reference.
    Service alone (behind.releases.path());
    // Port 0 lets the system pick a free port, and start returns the one it got, so tests running
    // side by side do not collide.
    const int alonePort = alone.start ("127.0.0.1", 0);
    ASSERT_GT (alonePort, 0);

    const auto& product = products().getReference (0);
    test::TempFolder work;
    // 4 MiB of noise, large enough that a body cut short or mixed up on its way through nginx
    // would show.
    test::writeNoise (work / "build.zip", (size_t) 4 << 20, 21);
    juce::MemoryBlock data;
    ASSERT_TRUE ((work / "build.zip").loadFileAsData (data));
    // Both linux versions hold the same bytes, so the body cannot tell which one was sent; the
    // version header checked further down does.
    behind.publish (product.id, "linux", "1.0.0", work / "build.zip");
    behind.publish (product.id, "linux", "2.0.0 beta", work / "build.zip");  // a blank in the path
    test::writeFile (work / "mac.zip", "mac build");
    behind.publish (product.id, "mac", "1.1.0", work / "mac.zip");
    // Written straight into the folder rather than published, since it is served as a plain file
    // of the downloads folder.
    test::writeFile (behind.releases / "downloads/connect.json", "{\"linux\": {\"version\": \"0.2.0\"}}");

    test::RunningNginx nginx (behind.port, behind.releases.path());
    ASSERT_GT (nginx.port(), 0) << nginx.errorLog();

    // Two clients, so that each server keeps its own connection: `direct` talks to the lone
    // service, `front` to nginx.
    httplib::Client direct ("127.0.0.1", alonePort), front ("127.0.0.1", nginx.port());

    const Request requests[] = {
        { "newest_linux_archive", "POST", "/v1/download",            "{\"product\": \"ID\", \"platform\": \"linux\"}" },
        { "mac_archive",          "POST", "/v1/download",            "{\"product\": \"ID\", \"platform\": \"mac\"}" },
        { "update_manifest",      "GET",  "/downloads/connect.json", "" },
        { "catalog",              "GET",  "/v1/catalog?platform=linux", "" },
        { "unknown_product",      "POST", "/v1/download",            "{\"product\": \"nope\", \"platform\": \"linux\"}" },
        { "missing_file",         "GET",  "/downloads/missing.png",  "" },
    };

    for (auto& r : requests)
    {
        SCOPED_TRACE (r.label);
        // The table is written before the product's id is known, so the placeholder is filled in
        // here. The match is case-sensitive and leaves words such as "linux" alone.
        const std::string body = juce::String (r.body).replace ("ID", product.id).toStdString();
        const bool post = std::string (r.method) == "POST";
        const auto expected = post ? direct.Post (r.path, body, "application/json") : direct.Get (r.path);
        const auto actual = post ? front.Post (r.path, body, "application/json") : front.Get (r.path);
        // A result is empty when no answer came at all. Without this stop the lines below would
        // read through an empty result.
        ASSERT_TRUE (expected && actual);

        EXPECT_EQ (actual->status, expected->status);
        // Compared inside EXPECT_TRUE, because EXPECT_EQ would print megabytes of binary data on a
        // mismatch; the sizes are enough to start from.
        EXPECT_TRUE (actual->body == expected->body) << "bodies of " << actual->body.size() << " and "
                                                     << expected->body.size() << " bytes differ";
        // A header that is absent reads as empty text, so this also fails when one server sends a
        // header that the other leaves out.
        for (auto* name : { "Content-Length", "Content-Type", "X-ZAV-Version", "X-ZAV-SHA256", "X-ZAV-Signature", "Cache-Control" })
            EXPECT_EQ (actual->get_header_value (name), expected->get_header_value (name)) << name;
    }

    // Asked directly, the service behind names the file, URI-encoded, and sends
    // no body (read raw: the HTTP client would decode the header).
    test::RawConnection handOver (behind.port);
    // The length sent below is taken from this text, so the two cannot drift apart when the body
    // is changed.
    const std::string request = "{\"product\": \"" + product.id.toStdString() + "\", \"platform\": \"linux\"}";
    ASSERT_TRUE (handOver.send ("POST /v1/download HTTP/1.1\r\nHost: zav\r\nContent-Type: application/json\r\n"
                                "Content-Length: " + std::to_string (request.size()) + "\r\n\r\n" + request));
    const auto head = handOver.readHead();
    // The blank in version "2.0.0 beta" must arrive as %20. The path is the prefix given to the
    // service, followed by the file's place within the release folder.
    EXPECT_EQ (test::RawConnection::header (head, "X-Accel-Redirect"),
               "/_releases/products/" + product.id.toStdString() + "/linux/2.0.0%20beta.zip");
    // The bytes come from nginx, so the service's own answer must announce an empty body.
    EXPECT_EQ (test::RawConnection::header (head, "Content-Length"), "0");

    // Asked once more through nginx, to show that the hand-over seen above ends in the whole file
    // with the service's own headers intact.
    const auto newest = front.Post ("/v1/download", "{\"product\": \"" + product.id.toStdString() + "\", \"platform\": \"linux\"}",
                                    "application/json");
    ASSERT_TRUE (newest);
    EXPECT_EQ (newest->get_header_value ("X-ZAV-Version"), "2.0.0 beta");
    EXPECT_EQ (newest->body.size(), data.getSize());
    // The signature covers product, version, platform and digest together. The digest is taken
    // from the file as it was before publishing, so a changed archive or a wrong version header
    // would both fail here.
    EXPECT_TRUE (ArchiveSignature::verify (ed25519::publicKeyOf (test::signingKey().loadFileAsString()), product.id, "2.0.0 beta", "linux",
                                           sha256OfFile (work / "build.zip"), newest->get_header_value ("X-ZAV-Signature")))
        << "the maker's signature comes through nginx";
    EXPECT_EQ (newest->get_header_value ("X-Accel-Redirect"), "") << "nginx keeps the hand-over to itself";
}

namespace
{
// One Range header with the answer expected from the service. A case where nginx deliberately
// answers otherwise says so in nginxDiffers; the others demand the same answer from both.
struct RangeCase
{
    const char* label;
    const char* file;                 // a file of the downloads folder
    const char* range;                // the Range header; null for none. "REPEAT n r" stands for r,r,… n times
    int status;
    // In the order in which the parts are sent. Empty for a 200, which carries the whole file and
    // no Content-Range.
    std::vector<const char*> ranges;  // the Content-Range of each part, or of the 416
    const char* nginxDiffers = nullptr; // why nginx answers otherwise, when it does
    const char* moreHeaders = "";
};

// Turns a table entry into the header's value. "REPEAT 300 0-1263" becomes "bytes=" followed by
// 300 copies of "0-1263" with commas between them; other text passes through unchanged, including
// the malformed values that some cases need.
std::string rangeText (const char* range)
{
    const juce::String text (range);

    if (! text.startsWith ("REPEAT "))
        return range;

    const auto words = juce::StringArray::fromTokens (text, " ", "");
    juce::StringArray list;
    for (int i = 0; i < words[1].getIntValue(); ++i)
        list.add (words[2]);
    return ("bytes=" + list.joinIntoString (",")).toStdString();
}

std::vector<std::string> contentRangesOf (const test::RangedAnswer& answer)
{
    if (answer.status == 416)
        return answer.contentRanges;

    std::vector<std::string> ranges;
    if (answer.status == 206)
        for (auto& part : answer.parts)
            ranges.push_back (part.contentRange);
    return ranges;
}
}

// Sends each case of the table to the lone service and to nginx. The service is checked against
// the table, nginx against the service, and both against the real content of the file.
TEST (NginxFront, RangesAreAnsweredAsRfc9110SaysAndAsNginxAnswersThem)
{
    if (! test::RunningNginx::program().existsAsFile())
        GTEST_SKIP() << "There is no nginx at " << test::RunningNginx::program().getFullPathName()
                     << " (Debian's nginx-light, which scripts/setup.sh installs).";

    // nginx serves the files itself, handed over by the service behind it; the
    // service alone answers the same requests from the same folder.
    test::RunningService behind ({ 8, "/_releases/" });
    Service alone (behind.releases.path());
    const int alonePort = alone.start ("127.0.0.1", 0);
    ASSERT_GT (alonePort, 0);

    // An odd little size makes the borders easy to recognise: the last byte of 1264 is number
    // 1263, so a range starting at 1264 is already beyond the end.
    test::writeNoise (behind.releases / "downloads/small.bin", 1264, 31);
    test::writeNoise (behind.releases / "downloads/large.bin", (size_t) 1 << 20, 32);
    // With no bytes there is nothing a range could select, yet the table expects a 200 for
    // "bytes=0-" and "bytes=-5", and a 416 for "bytes=5-".
    test::writeFile (behind.releases / "downloads/empty.bin", "");

    test::RunningNginx nginx (behind.port, behind.releases.path());
    ASSERT_GT (nginx.port(), 0) << nginx.errorLog();

    // A suffix counts from the end: "bytes=-5" of 1264 bytes starts at 1264 - 5 = 1259. The
    // service merges parts that touch or overlap and puts the result where the first of them was
    // asked for, so "20-29,40-49,0-9,10-19" gives 0-29 and then 40-49. Ranges that add up to more
    // than the file, such as "0-,0-" with 2528 bytes, get the whole file with a 200. So do the 17
    // single bytes of "many_small", one part more than the service sends.
    const RangeCase cases[] = {
        { "no_range",                 "small.bin", nullptr,                      200, {} },
        { "first_bytes",              "small.bin", "bytes=0-3",                  206, { "bytes 0-3/1264" } },
        { "last_beyond_the_end",      "small.bin", "bytes=0-1048575",            206, { "bytes 0-1263/1264" } },
        { "open_ended",               "small.bin", "bytes=0-",                   206, { "bytes 0-1263/1264" } },
        { "open_ended_tail",          "small.bin", "bytes=1262-",                206, { "bytes 1262-1263/1264" } },
        { "last_byte",                "small.bin", "bytes=1263-1263",            206, { "bytes 1263-1263/1264" } },
        { "first_at_the_end",         "small.bin", "bytes=1264-",                416, { "bytes */1264" } },
        { "first_beyond_the_end",     "small.bin", "bytes=999999999-",           416, { "bytes */1264" } },
        { "suffix",                   "small.bin", "bytes=-5",                   206, { "bytes 1259-1263/1264" } },
        { "suffix_longer_than_file",  "small.bin", "bytes=-5000",                206, { "bytes 0-1263/1264" } },
        { "empty_suffix",             "small.bin", "bytes=-0",                   416, { "bytes */1264" } },
        { "two_parts",                "small.bin", "bytes=0-3,6-8",              206, { "bytes 0-3/1264", "bytes 6-8/1264" } },
        { "parts_in_the_order_asked", "small.bin", "bytes=10-20,0-5",            206, { "bytes 10-20/1264", "bytes 0-5/1264" } },
        { "open_ended_part",          "small.bin", "bytes=0-3,1200-",            206, { "bytes 0-3/1264", "bytes 1200-1263/1264" } },
        { "part_beyond_the_end",      "small.bin", "bytes=0-3,1000-99999",       206, { "bytes 0-3/1264", "bytes 1000-1263/1264" } },
        { "suffix_part",              "small.bin", "bytes=0-0,-1",               206, { "bytes 0-0/1264", "bytes 1263-1263/1264" } },
        { "unsatisfiable_part_left_out", "small.bin", "bytes=2000-3000,0-3",     206, { "bytes 0-3/1264" } },
        { "reversed_part_left_out",   "small.bin", "bytes=5-1,0-3",              206, { "bytes 0-3/1264" } },
        { "reversed",                 "small.bin", "bytes=5-1",                  416, { "bytes */1264" } },
        { "overlapping_merged",       "small.bin", "bytes=0-5,3-8",              206, { "bytes 0-8/1264" },
          "nginx sends overlapping parts as asked" },
        { "adjacent_merged",          "small.bin", "bytes=0-3,4-6",              206, { "bytes 0-6/1264" },
          "nginx sends adjacent parts as asked" },
        { "merged_across_the_order",  "small.bin", "bytes=20-29,40-49,0-9,10-19", 206, { "bytes 0-29/1264", "bytes 40-49/1264" },
          "nginx sends adjacent parts as asked" },
        { "more_than_the_file",       "small.bin", "bytes=0-,0-",                200, {} },
        { "300_overlapping",          "small.bin", "REPEAT 300 0-1263",          200, {} },
        { "many_small",               "small.bin", "bytes=0-0,2-2,4-4,6-6,8-8,10-10,12-12,14-14,16-16,18-18,20-20,22-22,24-24,26-26,28-28,30-30,32-32",
          200, {}, "nginx sends any number of parts; the service answers more than 16 with the whole file" },
        { "unit_not_bytes",           "small.bin", "items=0-3",                  200, {} },
        { "unit_in_capitals",         "small.bin", "Bytes=0-3",                  206, { "bytes 0-3/1264" } },
        { "blanks",                   "small.bin", "bytes= 0 - 3 , 6-8",         206, { "bytes 0-3/1264", "bytes 6-8/1264" } },
        { "no_ranges",                "small.bin", "bytes=",                     200, {} },
        { "only_a_dash",              "small.bin", "bytes=-",                    416, { "bytes */1264" } },
        { "not_a_number",             "small.bin", "bytes=abc",                  416, { "bytes */1264" } },
        { "empty_element",            "small.bin", "bytes=0-3,,5-6",             416, { "bytes */1264" } },
        { "trailing_comma",           "small.bin", "bytes=0-3,",                 416, { "bytes */1264" } },
        { "first_too_large",          "small.bin", "bytes=99999999999999999999-", 416, { "bytes */1264" } },
        { "last_too_large",           "small.bin", "bytes=0-99999999999999999999", 416, { "bytes */1264" } },
        { "garbage_after",            "small.bin", "bytes=1-2;",                 416, { "bytes */1264" } },
        { "stale_if_range",           "small.bin", "bytes=0-3",                  200, {}, nullptr, "If-Range: \"an-old-version\"\r\n" },
        { "300_overlapping_large",    "large.bin", "REPEAT 300 0-1048575",       200, {} },
        { "beyond_the_end_large",     "large.bin", "bytes=1048000-2000000",      206, { "bytes 1048000-1048575/1048576" } },
        { "empty_file",               "empty.bin", nullptr,                      200, {} },
        { "empty_file_open_ended",    "empty.bin", "bytes=0-",                   200, {} },
        { "empty_file_suffix",        "empty.bin", "bytes=-5",                   200, {} },
        { "empty_file_beyond",        "empty.bin", "bytes=5-",                   416, { "bytes */0" } },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        juce::MemoryBlock data;
        ASSERT_TRUE ((behind.releases / ("downloads/" + juce::String (c.file))).loadFileAsData (data));
        // The file's real bytes, against which both answers are checked. The length is passed
        // along because noise may contain zero bytes.
        const std::string file (static_cast<const char*> (data.getData()), data.getSize());

        const auto range = c.range != nullptr ? rangeText (c.range) : std::string();
        const auto path = "/downloads/" + std::string (c.file);
        // A null pointer stands for a request without the header, which is a different case from
        // an empty value.
        const auto ours = test::getWithRange (alonePort, path, c.range != nullptr ? range.c_str() : nullptr, c.moreHeaders);

        // Checked before the status and ranges, and on its own: an answer can name the right range
        // and still carry the wrong bytes.
        EXPECT_EQ (ours.problemWith (file), "");
        EXPECT_EQ (ours.status, c.status);
        // The table's pointers are turned into strings first, so that the texts are compared and
        // not the addresses.
        EXPECT_EQ (contentRangesOf (ours), std::vector<std::string> (c.ranges.begin(), c.ranges.end()));

        const auto theirs = test::getWithRange (nginx.port(), path, c.range != nullptr ? range.c_str() : nullptr, c.moreHeaders);
        // Holds even where nginx chooses other parts: what it sends must still match the file.
        EXPECT_EQ (theirs.problemWith (file), "") << "nginx";

        if (c.nginxDiffers == nullptr)
        {
            EXPECT_EQ (theirs.status, ours.status) << "nginx";
            EXPECT_EQ (contentRangesOf (theirs), contentRangesOf (ours)) << "nginx";
            EXPECT_TRUE (theirs.parts == ours.parts) << "nginx sends other bytes";
        }
        else
        {
            // A stated difference must really be there. Once nginx answers like the service, this
            // fails and the remark in the table has to go.
            EXPECT_NE (contentRangesOf (theirs), contentRangesOf (ours)) << "the case no longer shows: " << c.nginxDiffers;
        }
    }
}

// HTTP defines ranges for GET, but archives are asked for with POST. This shows that a Range
// header on that POST works on both ways, so a broken download can go on where it stopped.
TEST (NginxFront, DownloadRequestWithARangeGetsTheRestAsFromTheServiceAlone)
{
    if (! test::RunningNginx::program().existsAsFile())
        GTEST_SKIP() << "There is no nginx at " << test::RunningNginx::program().getFullPathName()
                     << " (Debian's nginx-light, which scripts/setup.sh installs).";

    test::RunningService behind ({ 8, "/_releases/" });
    Service alone (behind.releases.path());
    const int alonePort = alone.start ("127.0.0.1", 0);
    ASSERT_GT (alonePort, 0);

    const auto& product = products().getReference (0);
    test::TempFolder work;
    // 1 MiB, so the last byte is number 1048575.
    test::writeNoise (work / "build.zip", (size_t) 1 << 20, 22);
    behind.publish (product.id, "linux", "1.0.0", work / "build.zip");

    test::RunningNginx nginx (behind.port, behind.releases.path());
    ASSERT_GT (nginx.port(), 0) << nginx.errorLog();

    httplib::Client direct ("127.0.0.1", alonePort), front ("127.0.0.1", nginx.port());
    const std::string body = "{\"product\": \"" + product.id.toStdString() + "\", \"platform\": \"linux\"}";

    // The first case resumes in the middle and leaves 1048576 - 629146 = 419430 bytes to send. The
    // second asks for the last byte alone, and the third starts exactly at the end, as a client
    // would that already has the whole file.
    struct Case { const char* range; int status; const char* contentRange; };
    const Case cases[] = {
        { "bytes=629146-",  206, "bytes 629146-1048575/1048576" },
        { "bytes=1048575-", 206, "bytes 1048575-1048575/1048576" },
        { "bytes=1048576-", 416, "bytes */1048576" },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.range);
        const httplib::Headers headers { { "Range", c.range } };
        const auto expected = direct.Post ("/v1/download", headers, body, "application/json");
        const auto actual = front.Post ("/v1/download", headers, body, "application/json");
        // Both answers must have arrived before either one is read below.
        ASSERT_TRUE (expected && actual);

        // Each side is held against the table, not just against the other, so that two equal but
        // wrong answers do not pass.
        EXPECT_EQ (expected->status, c.status);
        EXPECT_EQ (actual->status, c.status);
        EXPECT_EQ (expected->get_header_value ("Content-Range"), c.contentRange);
        EXPECT_EQ (actual->get_header_value ("Content-Range"), c.contentRange);

        // A 416 is all the client looks at; nginx words its body in its own way.
        if (c.status == 206)
        {
            // The digest header is compared along with the partial body, since a client that
            // resumes needs it to check the file it has put together.
            EXPECT_TRUE (actual->body == expected->body);
            for (auto* name : { "Content-Length", "X-ZAV-Version", "X-ZAV-SHA256" })
                EXPECT_EQ (actual->get_header_value (name), expected->get_header_value (name)) << name;
        }
    }
}
