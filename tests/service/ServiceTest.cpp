/*
 * Runs the service on loopback over a temporary releases folder and checks its HTTP answers from
 * the client's side: the catalog, archive and file downloads, ranges, the shop page, error
 * answers, log lines, and starting and stopping. The usual test publishes an archive through the
 * fixture, asks over httplib and compares status, headers, body and digest with the file on disk.
 * Where exact bytes or timing on the socket matter, a raw connection takes over, which can hold a
 * download half read while the release under it is changed. One test runs the built program itself
 * through a shell.
 */
#include "catalog/Product.h"
#include "install/Sha256.h"
#include "platform/Subprocess.h"
#include "support/RawConnection.h"
#include "support/RunningService.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <httplib.h>

#include <sys/stat.h>

namespace
{
// Gives each test its own service, work folder and client, as the framework builds a new fixture
// every time. The service comes first because the client takes its port from it.
struct ServiceTest : ::testing::Test
{
    test::RunningService running;
    test::TempFolder work { "zav-archives" };
    httplib::Client client { "127.0.0.1", running.port };
    const Product& product = products().getReference (0);

    // Writes the text to a new file in the work folder, with a number in the name when
    // "archive.zip" is taken, so one test can hold several archives. The content need not be a
    // real zip, since the tests compare bytes and digests.
    juce::File archive (const juce::String& text)
    {
        const auto file = work.path().getNonexistentChildFile ("archive", ".zip", false);
        test::writeFile (file, text);
        return file;
    }

    httplib::Result download (const std::string& body)
    {
        return client.Post ("/v1/download", body, "application/json");
    }

    // Meant for a result already known to hold an answer. A body that is no JSON gives an empty
    // value, whose fields read as "", so a comparison fails instead of crashing.
    static juce::var json (const httplib::Result& r) { return juce::JSON::parse (juce::String (r->body)); }
};
}

TEST_F (ServiceTest, CatalogListsTheNewestReleaseByVersionNumber)
{
    // Text order would pick 1.9.0 and the order of publishing 1.2; comparing the parts as numbers
    // picks 1.10.0, since 10 is more than 9.
    for (auto* version : { "1.9.0", "1.10.0", "1.2" })
        running.publish (product.id, "linux", version, archive (version));
    // A higher version for another platform, which must not show up in the linux catalog.
    running.publish (product.id, "mac", "2.0.0", archive ("mac"));

    const auto r = client.Get ("/v1/catalog?platform=linux");
    ASSERT_TRUE (r);
    EXPECT_EQ (r->status, 200);

    const auto list = json (r)["products"];
    ASSERT_EQ (list.size(), 1) << "only products with a release for the platform";
    EXPECT_EQ (list[0]["id"].toString(), product.id);
    EXPECT_EQ (list[0]["version"].toString(), "1.10.0");
}

TEST_F (ServiceTest, DownloadStreamsTheArchiveWithItsVersionAndDigest)
{
    juce::MemoryBlock data (300000);
    juce::Random (7).fillBitsRandomly (data.getData(), data.getSize());
    const auto file = work / "big.zip";
    file.replaceWithData (data.getData(), data.getSize());
    running.publish (product.id, "linux", "1.2.0", file);
    // The older version is published last, so neither the order of publishing nor the file time
    // can stand in for the version.
    running.publish (product.id, "linux", "1.1.0", archive ("older"));

    const auto r = download ("{\"product\": \"" + product.id.toStdString() + "\", \"platform\": \"linux\"}");
    ASSERT_TRUE (r);
    EXPECT_EQ (r->status, 200);
    EXPECT_EQ (r->get_header_value ("Content-Length"), "300000");
    EXPECT_EQ (r->get_header_value ("X-ZAV-Version"), "1.2.0");
    EXPECT_EQ (juce::String (r->get_header_value ("X-ZAV-SHA256")), sha256OfFile (file));
    EXPECT_TRUE (r->body.size() == data.getSize() && std::memcmp (r->body.data(), data.getData(), data.getSize()) == 0);
}

TEST_F (ServiceTest, DigestFollowsAReplacedArchive)
{
    const auto published = running.publish (product.id, "linux", "1.0.0", archive ("first build"));
    const std::string body = "{\"product\": \"" + product.id.toStdString() + "\", \"platform\": \"linux\"}";
    const auto first = download (body)->get_header_value ("X-ZAV-SHA256");

    test::writeFile (published, "second build, a little longer");
    // Moved five seconds on, so the change shows even where file times are coarse. Here size and
    // time both differ from the first build; a later test keeps both the same.
    published.setLastModificationTime (juce::Time::getCurrentTime() + juce::RelativeTime::seconds (5));

    const auto second = download (body);
    EXPECT_NE (second->get_header_value ("X-ZAV-SHA256"), first);
    EXPECT_EQ (juce::String (second->get_header_value ("X-ZAV-SHA256")), sha256OfFile (published));
}

namespace
{
// One row of the table below. "ID" in the body stands for the product's id, error is the code
// expected in the JSON answer, and allow stays null where no Allow header may be sent.
struct BadRequest
{
    const char* label;
    const char* method;
    const char* path;
    const char* body;
    int status;
    const char* error;
    const char* allow = nullptr; // the Allow header a 405 answer must carry
    // Found by the test framework by its name and used to print a row as its label rather than as
    // raw bytes.
    friend void PrintTo (const BadRequest& c, std::ostream* os) { *os << c.label; }
};

class BadRequests : public ServiceTest, public ::testing::WithParamInterface<BadRequest> {};
}

TEST_P (BadRequests, GetAClearStatusAndAJsonError)
{
    // A linux release is in place, so a download row cannot fail just for want of one;
    // "no_release" asks for mac instead.
    running.publish (product.id, "linux", "1.0.0", archive ("zip"));
    // It exists one level above the files served, so a 404 for ../secret.txt shows a refusal and
    // not just a missing file.
    test::writeFile (running.releases / "secret.txt", "outside the downloads folder");
    test::writeFile (running.releases / "downloads/manifest.json", "{}");

    const auto& c = GetParam();
    // "OVERSIZED" stands for a body larger than the service takes. Built as
    // bytes, so that a body which is no UTF-8 goes out as it stands.
    std::string body = std::string (c.body) == "OVERSIZED" ? std::string (70000, ' ') : c.body;
    // The search goes on from the start of the inserted id, so a product id must not itself
    // contain "ID".
    for (auto at = body.find ("ID"); at != std::string::npos; at = body.find ("ID", at))
        body.replace (at, 2, product.id.toStdString());
    const std::string method = c.method;

    const auto r = method == "GET"     ? client.Get (c.path)
                 : method == "PUT"     ? client.Put (c.path, body, "application/json")
                 : method == "PATCH"   ? client.Patch (c.path, body, "application/json")
                 : method == "DELETE"  ? client.Delete (c.path)
                 : method == "OPTIONS" ? client.Options (c.path)
                                       : client.Post (c.path, body, "application/json");
    ASSERT_TRUE (r);
    EXPECT_EQ (r->status, c.status);
    EXPECT_EQ (json (r)["error"].toString(), c.error) << r->body;
    // A missing header reads as "", so rows without allow also check that none was sent.
    EXPECT_EQ (r->get_header_value ("Allow"), c.allow != nullptr ? c.allow : "");
}

TEST_F (ServiceTest, DeeplyNestedBodyIsMalformedAndTheServiceLivesOn)
{
    // 65000 bytes stay within the accepted size, as the answer is a complaint about the JSON and
    // not a 413. They make 65000 open arrays or, at five bytes each, 13000 open objects, which
    // could exhaust the stack of a parser that recurses without a limit.
    for (const auto* opening : { "[", "{\"a\":" })
    {
        std::string body;
        while (body.size() < 65000)
            body += opening;

        const auto r = download (body);
        ASSERT_TRUE (r) << opening;
        EXPECT_EQ (r->status, 400);
        EXPECT_EQ (json (r)["error"].toString(), "malformed-json");
    }

    // A crash would have ended the whole process; this shows that the service also still answers.
    const auto catalog = client.Get ("/v1/catalog?platform=linux");
    ASSERT_TRUE (catalog);
    EXPECT_EQ (catalog->status, 200);
}

// Labels become test names through the function at the end, so they must be unique and hold only
// letters, digits and underscores. The rows also show which check comes first: a method that does
// not fit gives 405 even where the platform is missing too (catalog_by_patch). A control character
// in the decoded path gives 400, while bytes that are no UTF-8 give 404. In those paths %C0%80 is
// an overlong form of the zero byte and %C3 the first half of a two-byte character.
INSTANTIATE_TEST_SUITE_P (Cases, BadRequests, ::testing::Values (
    BadRequest { "malformed_json",     "POST", "/v1/download", "{\"product\": ",                        400, "malformed-json" },
    BadRequest { "not_an_object",      "POST", "/v1/download", "[\"ID\", \"linux\"]",                  400, "malformed-json" },
    BadRequest { "not_utf8",           "POST", "/v1/download", "{\"product\": \"ID\", \"platform\": \"linux\"\xfc",  400, "malformed-json" },
    BadRequest { "not_utf8_in_a_string", "POST", "/v1/download", "{\"product\": \"ID\xfc\", \"platform\": \"linux\"}", 400, "malformed-json" },
    BadRequest { "empty_body",         "POST", "/v1/download", "",                                     400, "malformed-json" },
    BadRequest { "missing_product",    "POST", "/v1/download", "{\"platform\": \"linux\"}",            400, "missing-field" },
    BadRequest { "missing_platform",   "POST", "/v1/download", "{\"product\": \"ID\"}",                400, "missing-field" },
    BadRequest { "product_not_string", "POST", "/v1/download", "{\"product\": 7, \"platform\": \"linux\"}", 400, "missing-field" },
    BadRequest { "unknown_product",    "POST", "/v1/download", "{\"product\": \"nope\", \"platform\": \"linux\"}", 404, "unknown-product" },
    BadRequest { "path_as_product",    "POST", "/v1/download", "{\"product\": \"../ID\", \"platform\": \"linux\"}", 404, "unknown-product" },
    BadRequest { "unknown_platform",   "POST", "/v1/download", "{\"product\": \"ID\", \"platform\": \"win\"}", 400, "unknown-platform" },
    BadRequest { "no_release",         "POST", "/v1/download", "{\"product\": \"ID\", \"platform\": \"mac\"}", 404, "no-release" },
    BadRequest { "oversized_body",     "POST", "/v1/download", "OVERSIZED",                            413, "body-too-large" },
    BadRequest { "download_by_get",    "GET",  "/v1/download", "",                                     405, "method-not-allowed", "POST" },
    BadRequest { "download_by_put",    "PUT",  "/v1/download", "{}",                                   405, "method-not-allowed", "POST" },
    BadRequest { "download_by_patch",  "PATCH", "/v1/download", "{}",                                  405, "method-not-allowed", "POST" },
    BadRequest { "download_by_options","OPTIONS", "/v1/download", "",                                  405, "method-not-allowed", "POST" },
    BadRequest { "download_by_delete", "DELETE", "/v1/download", "",                                   405, "method-not-allowed", "POST" },
    BadRequest { "catalog_by_post",    "POST", "/v1/catalog?platform=linux", "",                       405, "method-not-allowed", "GET, HEAD" },
    BadRequest { "catalog_by_patch",   "PATCH", "/v1/catalog", "{}",                                   405, "method-not-allowed", "GET, HEAD" },
    BadRequest { "catalog_by_options", "OPTIONS", "/v1/catalog", "",                                   405, "method-not-allowed", "GET, HEAD" },
    BadRequest { "shop_by_delete",     "DELETE", "/", "",                                              405, "method-not-allowed", "GET, HEAD" },
    BadRequest { "file_by_post",       "POST", "/downloads/manifest.json", "{}",                       405, "method-not-allowed", "GET, HEAD" },
    BadRequest { "file_by_delete",     "DELETE", "/downloads/manifest.json", "",                       405, "method-not-allowed", "GET, HEAD" },
    BadRequest { "path_with_nul",      "GET",  "/downloads/manifest.json%00.png", "",                  400, "bad-request" },
    BadRequest { "path_with_newline",  "GET",  "/downloads/x%0a127.0.0.1%20GET%20/forged%20200", "",  400, "bad-request" },
    BadRequest { "path_with_escape",   "GET",  "/v1/catalog%1b[2J", "",                                400, "bad-request" },
    BadRequest { "catalog_no_platform","GET",  "/v1/catalog",  "",                                     400, "unknown-platform" },
    BadRequest { "catalog_bad_platform","GET", "/v1/catalog?platform=windows", "",                     400, "unknown-platform" },
    BadRequest { "unknown_path",       "GET",  "/v2/anything", "",                                     404, "not-found" },
    BadRequest { "download_dot_dot",   "GET",  "/downloads/../secret.txt", "",                         404, "not-found" },
    BadRequest { "download_encoded",   "GET",  "/downloads/..%2Fsecret.txt", "",                       404, "not-found" },
    BadRequest { "download_hidden",    "GET",  "/downloads/.secret", "",                               404, "not-found" },
    BadRequest { "download_missing",   "GET",  "/downloads/connect.json", "",                          404, "not-found" },
    BadRequest { "download_overlong_utf8", "GET", "/downloads/%C0%80aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa.zip", "", 404, "not-found" },
    BadRequest { "download_cut_utf8",  "GET",  "/downloads/caf%C3", "",                               404, "not-found" }),
    [] (const auto& p) { return std::string (p.param.label); });

TEST_F (ServiceTest, ServesUpdateFilesAndTheShopPage)
{
    test::writeFile (running.releases / "downloads/connect.json", "{\"linux\": {\"version\": \"0.2.0\"}}");
    running.publish (product.id, "linux", "1.3.0", archive ("zip"));

    const auto manifest = client.Get ("/downloads/connect.json");
    ASSERT_TRUE (manifest);
    EXPECT_EQ (manifest->status, 200);
    EXPECT_EQ (manifest->body, "{\"linux\": {\"version\": \"0.2.0\"}}");
    // A client may keep the file but has to ask again before using it, so a new manifest is
    // noticed at once.
    EXPECT_EQ (manifest->get_header_value ("Cache-Control"), "no-cache");

    const auto shop = client.Get ("/");
    ASSERT_TRUE (shop);
    EXPECT_EQ (shop->status, 200);
    // The page has to name every product, though just one has a release here; the catalog would
    // list that one alone.
    for (auto& p : products())
        EXPECT_NE (shop->body.find (p.name.toStdString()), std::string::npos) << p.name;
    EXPECT_NE (shop->body.find ("1.3.0"), std::string::npos);
}

TEST_F (ServiceTest, SecondServiceCannotTakeAPortInUse)
{
    test::TempFolder other;
    Service second (other.path());
    // start returns the port it took, or 0 when it took none. The fixture's service holds this
    // port and has to go on answering.
    EXPECT_EQ (second.start ("127.0.0.1", running.port), 0);

    const auto r = client.Get ("/v1/catalog?platform=linux");
    ASSERT_TRUE (r);
    EXPECT_EQ (r->status, 200);
}

TEST (ServiceProgram, ServesLogsAndStopsCleanlyOnSigterm)
{
    test::TempFolder folder;
    const auto releases = folder / "releases";
    releases.createDirectory();
    const auto log = folder / "log.txt";

    // Starts the program on a free port, asks for the catalog, then stops it.
    const juce::String script = R"(
        "$1" --host 127.0.0.1 --port 0 --releases "$2" > "$3" 2>&1 &
        pid=$!
        for i in $(seq 600); do grep -q 'http://' "$3" && break; sleep 0.05; done
        port=$(sed -n 's|.*http://127.0.0.1:\([0-9]*\).*|\1|p' "$3")
        curl -s -o /dev/null "http://127.0.0.1:$port/v1/catalog?platform=linux"
        kill -TERM $pid
        wait $pid
        echo "exit $?"
    )";

    // The word after the script fills $0, so the program, the releases folder and the log become
    // $1, $2 and $3. The script looks up to 600 times, 0.05 s apart and so for about 30 s, for the
    // address in the log, and reads from it the port the system chose for --port 0.
    const auto r = platform::runProcess ({ "/bin/sh", "-c", script, "sh", ZAV_SERVICE_PATH,
                                           releases.getFullPathName(), log.getFullPathName() });
    // An exit status of 0 shows that the program caught the signal and ended in its own way; had
    // SIGTERM killed it, the shell would report 128 + 15 = 143.
    EXPECT_EQ (r.output.trim(), "exit 0") << log.loadFileAsString();

    const auto text = log.loadFileAsString();
    EXPECT_TRUE (text.contains ("127.0.0.1 GET /v1/catalog 200")) << text;
    EXPECT_TRUE (text.contains ("Stopping.")) << text;
}

TEST_F (ServiceTest, ReleaseThatIsNoRegularFileAnswersAServerError)
{
    const auto release = running.releases / ("products/" + product.id + "/linux/1.0.0.zip");
    release.getParentDirectory().createDirectory();
    // Opening a pipe for reading normally waits until someone opens it for writing, and nobody
    // does here, so the answer also shows that the service does not hang on it.
    ASSERT_EQ (::mkfifo (release.getFullPathName().toRawUTF8(), 0644), 0);

    const auto r = download ("{\"product\": \"" + product.id.toStdString() + "\", \"platform\": \"linux\"}");
    ASSERT_TRUE (r);
    EXPECT_EQ (r->status, 500);
    EXPECT_EQ (json (r)["error"].toString(), "unreadable-file");
}

TEST_F (ServiceTest, BodiesThatWouldEscapeTheSizeLimitAreRefusedAtOnce)
{
    // Each body would be read without end, or unpacked in memory beyond the limit;
    // none of them is ever finished here.
    const struct { const char* label; const char* headers; const char* statusLine; const char* body; } cases[] = {
        { "no length",  "",                                           "HTTP/1.1 411 Length Required",        "{\"error\": \"length-required\"}" },
        { "chunked",    "Transfer-Encoding: chunked\r\n",             "HTTP/1.1 411 Length Required",        "{\"error\": \"length-required\"}" },
        { "compressed", "Content-Length: 100\r\nContent-Encoding: gzip\r\n", "HTTP/1.1 415 Unsupported Media Type", "{\"error\": \"unsupported-encoding\"}" },
    };

    for (auto& c : cases)
    {
        test::RawConnection raw (running.port);
        // The chunked case announces a chunk of hexadecimal 10000, or 65536 bytes, and sends four
        // of them; the other two send no body at all. The service has to answer without waiting
        // for the rest.
        ASSERT_TRUE (raw.send (std::string ("POST /v1/download HTTP/1.1\r\nHost: zav\r\nContent-Type: application/json\r\n")
                               + c.headers + "\r\n" + (std::string (c.label) == "chunked" ? "10000\r\n[[[[" : "")));

        const auto head = raw.readHead();
        EXPECT_EQ (head.substr (0, head.find ("\r\n")), c.statusLine) << c.label;
        const auto length = test::RawConnection::header (head, "Content-Length");
        EXPECT_EQ (raw.readBody (length.empty() ? 0 : std::stoul (length)), c.body) << c.label;
    }
}

TEST_F (ServiceTest, RangeBeyondTheEndIsRefused)
{
    running.publish (product.id, "linux", "1.0.0", archive ("0123456789"));
    test::writeFile (running.releases / "downloads/update.bin", "0123456789");

    const auto beyond = client.Get ("/downloads/update.bin", { { "Range", "bytes=999999999-" } });
    ASSERT_TRUE (beyond);
    EXPECT_EQ (beyond->status, 416);
    // The star stands for no range at all, and 10 tells the client the size of the file.
    EXPECT_EQ (beyond->get_header_value ("Content-Range"), "bytes */10");

    const auto inside = client.Get ("/downloads/update.bin", { { "Range", "bytes=2-4" } });
    ASSERT_TRUE (inside);
    EXPECT_EQ (inside->status, 206);
    EXPECT_EQ (inside->body, "234");
}

TEST_F (ServiceTest, DownloadAnswersARangeWithTheRestOfTheArchive)
{
    const auto file = work / "release.zip";
    test::writeNoise (file, 10000, 81);
    juce::MemoryBlock data;
    ASSERT_TRUE (file.loadFileAsData (data));
    const std::string bytes (static_cast<const char*> (data.getData()), data.getSize());
    running.publish (product.id, "linux", "1.2.0", file);
    const std::string request = "{\"product\": \"" + product.id.toStdString() + "\", \"platform\": \"linux\"}";

    struct Case
    {
        const char* label;
        const char* range;          // null for none
        int status;
        const char* contentRange;   // "" for none
        size_t first, length;       // the bytes of the archive the body holds (206 and 200)
    };

    // Both ends of a range are included: of 10000 bytes, 6000- gives 6000 to 9999, which is 4000
    // bytes, and 10000- already starts one past the last. A unit other than bytes is ignored and
    // brings the whole archive with 200, whereas a bytes range that cannot be read is answered
    // with 416.
    const Case cases[] = {
        { "no_range",            nullptr,         200, "",                 0,    10000 },
        { "rest",                "bytes=6000-",   206, "bytes 6000-9999/10000", 6000, 4000 },
        { "last_byte",           "bytes=9999-",   206, "bytes 9999-9999/10000", 9999, 1 },
        { "from_the_start",      "bytes=0-",      206, "bytes 0-9999/10000", 0,    10000 },
        { "run_inside",          "bytes=10-19",   206, "bytes 10-19/10000", 10,   10 },
        { "at_the_end",          "bytes=10000-",  416, "bytes */10000",     0,    0 },
        { "beyond_the_end",      "bytes=20000-",  416, "bytes */10000",     0,    0 },
        { "other_unit",          "items=5-",      200, "",                  0,    10000 },
        { "unreadable",          "bytes=x-",      416, "bytes */10000",     0,    0 },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        httplib::Headers headers;
        if (c.range != nullptr)
            headers.emplace ("Range", c.range);

        const auto r = client.Post ("/v1/download", headers, request, "application/json");
        ASSERT_TRUE (r);
        EXPECT_EQ (r->status, c.status);
        EXPECT_EQ (r->get_header_value ("Content-Range"), c.contentRange);
        // Sent with whole, partial and refused answers alike, so a client that resumes can tell
        // whether its first part belongs to this same release.
        EXPECT_EQ (r->get_header_value ("X-ZAV-Version"), "1.2.0");
        EXPECT_EQ (juce::String (r->get_header_value ("X-ZAV-SHA256")), sha256OfFile (file)) << "the whole archive's digest";
        EXPECT_EQ (r->get_header_value ("Content-Length"), std::to_string (r->body.size()));

        if (c.status == 416)
            EXPECT_EQ (json (r)["error"].toString(), "range-not-satisfiable");
        else
            EXPECT_TRUE (r->body == bytes.substr (c.first, c.length)) << r->body.size() << " bytes";
    }
}

TEST (ServiceStop, RightAfterStartingEndsAtOnce)
{
    // The HTTP layer ignores a stop that comes before its loop runs.
    test::TempFolder releases;
    // Whether the stop lands before or after the loop starts depends on thread timing, so it is
    // tried 20 times. A stop that got lost would show as a test that does not end.
    for (int i = 0; i < 20; ++i)
    {
        Service service (releases.path());
        ASSERT_NE (service.start ("127.0.0.1", 0), 0);
        service.stop();
    }
}

TEST_F (ServiceTest, ReleaseReplacedWithTheSameSizeAndTimeIsServedWithItsOwnDigest)
{
    // A copy that keeps the modification time (cp -p, rsync) of a rebuild of the same size.
    const auto published = running.publish (product.id, "linux", "1.0.0", archive ("first build"));
    const std::string body = "{\"product\": \"" + product.id.toStdString() + "\", \"platform\": \"linux\"}";
    const auto first = download (body);
    ASSERT_TRUE (first);
    EXPECT_EQ (first->body, "first build");

    // All three builds are 11 bytes long and carry this same time, so neither size nor time can
    // tell the service that a digest it may have kept is out of date.
    const auto time = published.getLastModificationTime();
    const auto rebuilt = archive ("other build");
    ASSERT_TRUE (rebuilt.setLastModificationTime (time));
    ASSERT_TRUE (rebuilt.moveFileTo (published));
    ASSERT_EQ (published.getLastModificationTime(), time);

    const auto second = download (body);
    ASSERT_TRUE (second);
    EXPECT_EQ (second->body, "other build");
    EXPECT_EQ (juce::String (second->get_header_value ("X-ZAV-SHA256")), sha256OfFile (published));

    // Overwritten in place (the same file, so the same inode), its time put back.
    std::ofstream (published.getFullPathName().toStdString(), std::ios::trunc) << "third build";
    // The stream is a temporary closed at the end of its statement, so the text is written before
    // the time is put back; the other way round, the write would move the time again.
    ASSERT_TRUE (published.setLastModificationTime (time));

    const auto third = download (body);
    ASSERT_TRUE (third);
    EXPECT_EQ (third->body, "third build");
    EXPECT_EQ (juce::String (third->get_header_value ("X-ZAV-SHA256")), sha256OfFile (published));
}

TEST_F (ServiceTest, ReleaseReplacedDuringADownloadStillMatchesTheHeadersSent)
{
    // 32 MB for the build being sent and 3 MB for its replacement: the first is far more than the
    // socket buffers hold, and the two lengths cannot be confused.
    juce::MemoryBlock first ((size_t) 32 << 20), second ((size_t) 3 << 20);
    juce::Random (11).fillBitsRandomly (first.getData(), first.getSize());
    juce::Random (12).fillBitsRandomly (second.getData(), second.getSize());
    const auto firstFile = work / "first.zip", secondFile = work / "second.zip";
    ASSERT_TRUE (firstFile.replaceWithData (first.getData(), first.getSize()));
    ASSERT_TRUE (secondFile.replaceWithData (second.getData(), second.getSize()));
    const auto published = running.publish (product.id, "linux", "1.0.0", firstFile);

    // The socket buffers on both sides hold a few megabytes at most, so the
    // service is still reading the first build when, after the head and a
    // little of the body, the maker renames another build into place.
    test::RawConnection raw (running.port);
    const std::string body = "{\"product\": \"" + product.id.toStdString() + "\", \"platform\": \"linux\"}";
    ASSERT_TRUE (raw.send ("POST /v1/download HTTP/1.1\r\nHost: zav\r\nContent-Type: application/json\r\n"
                           "Content-Length: " + std::to_string (body.size()) + "\r\n\r\n" + body));
    const auto head = raw.readHead();
    ASSERT_FALSE (head.empty());
    auto received = raw.readBody (65536);
    ASSERT_EQ (received.size(), 65536u);

    // Copied under another name in the same folder first, so the release's path never leads to a
    // half-written build. A file the service already has open keeps its old content after the
    // move.
    const auto incoming = published.withFileExtension ("part");
    ASSERT_TRUE (secondFile.copyFileTo (incoming) && incoming.moveFileTo (published));

    received += raw.readBody (first.getSize() - received.size());
    EXPECT_EQ (test::RawConnection::header (head, "Content-Length"), std::to_string (first.getSize()));
    EXPECT_EQ (received.size(), first.getSize());
    EXPECT_TRUE (std::memcmp (received.data(), first.getData(), std::min (received.size(), first.getSize())) == 0)
        << "the body is the build the head described";
    EXPECT_EQ (juce::String (test::RawConnection::header (head, "X-ZAV-SHA256")), sha256OfFile (firstFile));

    const auto after = download (body);
    ASSERT_TRUE (after);
    EXPECT_EQ (after->body.size(), second.getSize());
    EXPECT_EQ (juce::String (after->get_header_value ("X-ZAV-SHA256")), sha256OfFile (secondFile));
}

TEST (ServiceLog, ControlCharactersInAPathCannotForgeALine)
{
    std::mutex lock;
    std::vector<juce::String> lines;
    test::RunningService running ({}, [&] (const juce::String& line)
    {
        const std::lock_guard<std::mutex> guard (lock);
        lines.push_back (line);
    });
    httplib::Client client ("127.0.0.1", running.port);

    // The service logs the decoded path with escapes: %0a comes out as \x0a and the blank %20 as
    // \x20, so the forged text stays part of one line. An encoded backslash becomes \x5c, which
    // keeps a path that spells out \x0a apart from a real line break.
    const struct { const char* path; const char* logged; } cases[] = {
        { "/downloads/x%0a127.0.0.1%20GET%20/forged%20200", "127.0.0.1 GET /downloads/x\\x0a127.0.0.1\\x20GET\\x20/forged\\x20200 400" },
        { "/v1/catalog%0d%1b[2J",                           "127.0.0.1 GET /v1/catalog\\x0d\\x1b[2J 400" },
        { "/downloads/a%5cx0a",                              "127.0.0.1 GET /downloads/a\\x5cx0a 404" },
        { "/downloads/caf%c3%a9",                            "127.0.0.1 GET /downloads/caf\\xc3\\xa9 404" },
    };

    for (auto& c : cases)
        ASSERT_TRUE (client.Get (c.path)) << c.path;

    // Each line is written once its answer has gone out, so it may come a moment later.
    for (int i = 0; i < 500; ++i)
    {
        {
            // The lock lasts for this block alone; held through the sleep below, it would keep the
            // service from adding the lines waited for. At 10 ms a turn, 500 turns give up after
            // about 5 s.
            const std::lock_guard<std::mutex> guard (lock);
            if (lines.size() >= std::size (cases))
                break;
        }
        juce::Thread::sleep (10);
    }

    // Declared after the service, so it is released before the service is destroyed and a last
    // callback cannot block on it.
    const std::lock_guard<std::mutex> guard (lock);
    ASSERT_EQ (lines.size(), std::size (cases));

    for (auto& c : cases)
        EXPECT_NE (std::find (lines.begin(), lines.end(), c.logged), lines.end()) << c.logged;

    for (auto& line : lines)
        EXPECT_FALSE (line.containsAnyOf ("\r\n")) << line;
}

TEST_F (ServiceTest, EmptyFilesAreAnsweredWithALengthOfZero)
{
    running.publish (product.id, "linux", "1.0.0", archive (""));
    test::writeFile (running.releases / "downloads/empty.bin", "");

    // One connection: each answer must say where it ends for the next to be read.
    test::RawConnection raw (running.port);
    const std::string body = "{\"product\": \"" + product.id.toStdString() + "\", \"platform\": \"linux\"}";
    const struct { const char* label; std::string request; } requests[] = {
        { "file",     "GET /downloads/empty.bin HTTP/1.1\r\nHost: zav\r\n\r\n" },
        { "archive",  "POST /v1/download HTTP/1.1\r\nHost: zav\r\nContent-Type: application/json\r\nContent-Length: "
                      + std::to_string (body.size()) + "\r\n\r\n" + body },
        { "file_head", "HEAD /downloads/empty.bin HTTP/1.1\r\nHost: zav\r\n\r\n" },
    };

    // No body is read between the requests, so a stray byte would turn up in front of the next
    // status line and fail it. This covers HEAD too, which must not send a body.
    for (auto& r : requests)
    {
        SCOPED_TRACE (r.label);
        ASSERT_TRUE (raw.send (r.request));
        const auto head = raw.readHead();
        EXPECT_EQ (head.substr (0, head.find ("\r\n")), "HTTP/1.1 200 OK");
        EXPECT_EQ (test::RawConnection::header (head, "Content-Length"), "0");
    }

    ASSERT_TRUE (raw.send ("GET /v1/catalog?platform=linux HTTP/1.1\r\nHost: zav\r\n\r\n"));
    const auto head = raw.readHead();
    EXPECT_EQ (head.substr (0, head.find ("\r\n")), "HTTP/1.1 200 OK") << "the connection goes on";
}

TEST_F (ServiceTest, ReleaseOverwrittenInPlaceDuringADownloadEndsShort)
{
    juce::MemoryBlock first ((size_t) 32 << 20), second ((size_t) 32 << 20);
    juce::Random (21).fillBitsRandomly (first.getData(), first.getSize());
    juce::Random (22).fillBitsRandomly (second.getData(), second.getSize());
    const auto firstFile = work / "first.zip";
    ASSERT_TRUE (firstFile.replaceWithData (first.getData(), first.getSize()));
    const auto published = running.publish (product.id, "linux", "1.0.0", firstFile);

    struct stat opened {};
    ASSERT_EQ (::stat (published.getFullPathName().toRawUTF8(), &opened), 0);

    // A slow client: the head and a little of the body, and then the maker
    // writes another build of the same size over the very same file.
    test::RawConnection raw (running.port);
    const std::string body = "{\"product\": \"" + product.id.toStdString() + "\", \"platform\": \"linux\"}";
    ASSERT_TRUE (raw.send ("POST /v1/download HTTP/1.1\r\nHost: zav\r\nContent-Type: application/json\r\n"
                           "Content-Length: " + std::to_string (body.size()) + "\r\n\r\n" + body));
    const auto head = raw.readHead();
    ASSERT_FALSE (head.empty());
    auto received = raw.readBody (65536);
    ASSERT_EQ (received.size(), 65536u);

    {
        // Opened for reading and writing, which does not empty the file first, so it stays the
        // same file and keeps its size. The end of the block closes the stream, so everything is
        // written before the checks below.
        std::fstream overwrite (published.getFullPathName().toStdString(), std::ios::in | std::ios::out | std::ios::binary);
        ASSERT_TRUE (overwrite.is_open());
        overwrite.write (static_cast<const char*> (second.getData()), (std::streamsize) second.getSize());
    }

    struct stat rewritten {};
    ASSERT_EQ (::stat (published.getFullPathName().toRawUTF8(), &rewritten), 0);
    // The service's open file is this same one, so it would read the new bytes from here on,
    // unlike after a rename.
    ASSERT_EQ (rewritten.st_ino, opened.st_ino);
    ASSERT_EQ (rewritten.st_size, opened.st_size);

    // Asks for more than can be left, so that it reads until the connection ends and would also
    // catch surplus bytes.
    received += raw.readBody (first.getSize());
    EXPECT_EQ (test::RawConnection::header (head, "Content-Length"), std::to_string (first.getSize()));
    EXPECT_EQ (juce::String (test::RawConnection::header (head, "X-ZAV-SHA256")), sha256OfFile (firstFile));
    // Bytes of the second build must not complete the body. Fewer bytes than Content-Length
    // announced tell the client that the download failed, where a mixture of full length would
    // look finished.
    EXPECT_LT (received.size(), first.getSize()) << "the download ends short";
    EXPECT_TRUE (std::memcmp (received.data(), first.getData(), std::min (received.size(), first.getSize())) == 0)
        << "what did come is the build the head described";
}
