#include "catalog/Product.h"
#include "install/Sha256.h"
#include "platform/Subprocess.h"
#include "support/RunningService.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>
#include <httplib.h>

namespace
{
struct ServiceTest : ::testing::Test
{
    test::RunningService running;
    test::TempFolder work { "zav-archives" };
    httplib::Client client { "127.0.0.1", running.port };
    const Product& product = products().getReference (0);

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

    static juce::var json (const httplib::Result& r) { return juce::JSON::parse (juce::String (r->body)); }
};
}

TEST_F (ServiceTest, CatalogListsTheNewestReleaseByVersionNumber)
{
    for (auto* version : { "1.9.0", "1.10.0", "1.2" })
        running.publish (product.id, "linux", version, archive (version));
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
    published.setLastModificationTime (juce::Time::getCurrentTime() + juce::RelativeTime::seconds (5));

    const auto second = download (body);
    EXPECT_NE (second->get_header_value ("X-ZAV-SHA256"), first);
    EXPECT_EQ (juce::String (second->get_header_value ("X-ZAV-SHA256")), sha256OfFile (published));
}

namespace
{
struct BadRequest
{
    const char* label;
    const char* method;
    const char* path;
    const char* body;
    int status;
    const char* error;
    friend void PrintTo (const BadRequest& c, std::ostream* os) { *os << c.label; }
};

class BadRequests : public ServiceTest, public ::testing::WithParamInterface<BadRequest> {};
}

TEST_P (BadRequests, GetAClearStatusAndAJsonError)
{
    running.publish (product.id, "linux", "1.0.0", archive ("zip"));
    test::writeFile (running.releases / "secret.txt", "outside the downloads folder");

    const auto& c = GetParam();
    const std::string body = juce::String (c.body).replace ("ID", product.id).toStdString();
    const std::string method = c.method;

    const auto r = method == "GET"    ? client.Get (c.path)
                 : method == "PUT"    ? client.Put (c.path, body, "application/json")
                 : method == "DELETE" ? client.Delete (c.path)
                                      : client.Post (c.path, body, "application/json");
    ASSERT_TRUE (r);
    EXPECT_EQ (r->status, c.status);
    EXPECT_EQ (json (r)["error"].toString(), c.error) << r->body;
}

INSTANTIATE_TEST_SUITE_P (Cases, BadRequests, ::testing::Values (
    BadRequest { "malformed_json",     "POST", "/v1/download", "{\"product\": ",                        400, "malformed-json" },
    BadRequest { "not_an_object",      "POST", "/v1/download", "[\"ID\", \"linux\"]",                  400, "malformed-json" },
    BadRequest { "empty_body",         "POST", "/v1/download", "",                                     400, "malformed-json" },
    BadRequest { "missing_product",    "POST", "/v1/download", "{\"platform\": \"linux\"}",            400, "missing-field" },
    BadRequest { "missing_platform",   "POST", "/v1/download", "{\"product\": \"ID\"}",                400, "missing-field" },
    BadRequest { "product_not_string", "POST", "/v1/download", "{\"product\": 7, \"platform\": \"linux\"}", 400, "missing-field" },
    BadRequest { "unknown_product",    "POST", "/v1/download", "{\"product\": \"nope\", \"platform\": \"linux\"}", 404, "unknown-product" },
    BadRequest { "path_as_product",    "POST", "/v1/download", "{\"product\": \"../ID\", \"platform\": \"linux\"}", 404, "unknown-product" },
    BadRequest { "unknown_platform",   "POST", "/v1/download", "{\"product\": \"ID\", \"platform\": \"win\"}", 400, "unknown-platform" },
    BadRequest { "no_release",         "POST", "/v1/download", "{\"product\": \"ID\", \"platform\": \"mac\"}", 404, "no-release" },
    BadRequest { "download_by_get",    "GET",  "/v1/download", "",                                     405, "method-not-allowed" },
    BadRequest { "download_by_put",    "PUT",  "/v1/download", "{}",                                   405, "method-not-allowed" },
    BadRequest { "catalog_by_post",    "POST", "/v1/catalog?platform=linux", "",                       405, "method-not-allowed" },
    BadRequest { "catalog_no_platform","GET",  "/v1/catalog",  "",                                     400, "unknown-platform" },
    BadRequest { "catalog_bad_platform","GET", "/v1/catalog?platform=windows", "",                     400, "unknown-platform" },
    BadRequest { "unknown_path",       "GET",  "/v2/anything", "",                                     404, "not-found" },
    BadRequest { "download_dot_dot",   "GET",  "/downloads/../secret.txt", "",                         404, "not-found" },
    BadRequest { "download_encoded",   "GET",  "/downloads/..%2Fsecret.txt", "",                       404, "not-found" },
    BadRequest { "download_hidden",    "GET",  "/downloads/.secret", "",                               404, "not-found" },
    BadRequest { "download_missing",   "GET",  "/downloads/connect.json", "",                          404, "not-found" }),
    [] (const auto& p) { return std::string (p.param.label); });

TEST_F (ServiceTest, ServesUpdateFilesAndTheShopPage)
{
    test::writeFile (running.releases / "downloads/connect.json", "{\"linux\": {\"version\": \"0.2.0\"}}");
    running.publish (product.id, "linux", "1.3.0", archive ("zip"));

    const auto manifest = client.Get ("/downloads/connect.json");
    ASSERT_TRUE (manifest);
    EXPECT_EQ (manifest->status, 200);
    EXPECT_EQ (manifest->body, "{\"linux\": {\"version\": \"0.2.0\"}}");
    EXPECT_EQ (manifest->get_header_value ("Cache-Control"), "no-cache");

    const auto shop = client.Get ("/");
    ASSERT_TRUE (shop);
    EXPECT_EQ (shop->status, 200);
    for (auto& p : products())
        EXPECT_NE (shop->body.find (p.name.toStdString()), std::string::npos) << p.name;
    EXPECT_NE (shop->body.find ("1.3.0"), std::string::npos);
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
        for i in $(seq 100); do grep -q 'http://' "$3" && break; sleep 0.05; done
        port=$(sed -n 's|.*http://127.0.0.1:\([0-9]*\).*|\1|p' "$3")
        curl -s -o /dev/null "http://127.0.0.1:$port/v1/catalog?platform=linux"
        kill -TERM $pid
        wait $pid
        echo "exit $?"
    )";

    const auto r = platform::runProcess ({ "/bin/sh", "-c", script, "sh", ZAV_SERVICE_PATH,
                                           releases.getFullPathName(), log.getFullPathName() });
    EXPECT_EQ (r.output.trim(), "exit 0") << log.loadFileAsString();

    const auto text = log.loadFileAsString();
    EXPECT_TRUE (text.contains ("127.0.0.1 GET /v1/catalog 200")) << text;
    EXPECT_TRUE (text.contains ("Stopping.")) << text;
}
