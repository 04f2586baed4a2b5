/*
 * Checks how a catalog answer is fetched over HTTP and folded into the catalog held in memory.
 * fetchCatalog gives a parsed value, or a void one if there is no usable answer; mergeCatalog
 * takes that value, tells whether it held a product list and otherwise leaves the map as it was.
 * The plain case runs against the real service, the failures against a server with a canned
 * answer. The last test covers where the base address comes from and how it ends up in the
 * request.
 */
#include "app/BuildSettings.h"
#include "catalog/ApiBase.h"
#include "catalog/CatalogFetch.h"
#include "catalog/Product.h"
#include "support/FaultServer.h"
#include "support/RunningService.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

using test::FaultServer;

TEST (CatalogFetch, ReadsTheRealServicesCatalog)
{
    test::RunningService running;
    test::TempFolder work;
    // Plain text will do as an archive, since only the catalog is read here and nothing is
    // unpacked.
    test::writeFile (work / "a.zip", "archive");
    // The product between these two is left unpublished, so a size of 2 shows that the answer
    // lists only what is on offer.
    running.publish (products()[0].id, "linux", "1.4.0", work / "a.zip");
    running.publish (products()[2].id, "linux", "0.9.1", work / "a.zip");

    RemoteCatalog catalog;
    ASSERT_TRUE (mergeCatalog (fetchCatalog (running.base()), catalog));
    EXPECT_EQ (catalog.size(), 2u);
    EXPECT_EQ (catalog[products()[0].id]["version"].toString(), "1.4.0");
    EXPECT_EQ (catalog[products()[2].id]["version"].toString(), "0.9.1");
}

namespace
{
struct FailedFetch
{
    const char* label;
    int status;
    const char* body;
    // GoogleTest finds this by argument lookup and prints the label instead of the raw bytes of
    // the struct.
    friend void PrintTo (const FailedFetch& c, std::ostream* os) { *os << c.label; }
};

class FailedFetches : public ::testing::TestWithParam<FailedFetch> {};
}

TEST_P (FailedFetches, ChangeNothingAndReportFailure)
{
    FaultServer server (FaultServer::answer (GetParam().status, { "Content-Type: application/json" }, GetParam().body));

    // The map starts with version 1.0, so a failed answer that was merged all the same would show:
    // the not_found body offers version 9.
    RemoteCatalog catalog { { "velvet-drift", juce::JSON::parse ("{\"id\": \"velvet-drift\", \"version\": \"1.0\"}") } };
    EXPECT_FALSE (mergeCatalog (fetchCatalog (server.base()), catalog));
    ASSERT_EQ (catalog.size(), 1u);
    EXPECT_EQ (catalog["velvet-drift"]["version"].toString(), "1.0");
}

// The 404 case has a well-formed list, so only its status can make it fail; the last three come
// with 200 and fail on their body alone. Labels become test names, which may hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P (Cases, FailedFetches, ::testing::Values (
    FailedFetch { "not_found",          404, "{\"products\": [{\"id\": \"velvet-drift\", \"version\": \"9\"}]}" },
    FailedFetch { "server_error",       500, "<html>oops</html>" },
    FailedFetch { "invalid_json",       200, "{\"products\": [" },
    FailedFetch { "no_products",        200, "{\"items\": []}" },
    FailedFetch { "products_not_array", 200, "{\"products\": {\"id\": \"velvet-drift\"}}" }),
    [] (const auto& p) { return std::string (p.param.label); });

TEST (CatalogFetch, UnreachableServiceGivesNothing)
{
    // The server lives only in the inner block; its port is used after it is gone, so that nothing
    // answers there.
    int port = 0;
    {
        FaultServer closed ("");
        port = closed.port();
    }

    EXPECT_TRUE (fetchCatalog ("http://127.0.0.1:" + juce::String (port)).isVoid());
}

TEST (CatalogMerge, EntriesAreAddedReplacedAndNeverRemoved)
{
    RemoteCatalog catalog;

    ASSERT_TRUE (mergeCatalog (juce::JSON::parse (R"({"products": [
        {"id": "velvet-drift", "version": "1.0"},
        {"id": "quartzgate", "version": "2.0"},
        {"id": "not-built-in", "version": "3.0", "extra": true},
        {"version": "4.0"}]})"), catalog));

    EXPECT_EQ (catalog.size(), 4u);
    EXPECT_TRUE (catalog["not-built-in"]["extra"]) << "unknown ids and other properties are kept";
    EXPECT_EQ (catalog[""]["version"].toString(), "4.0") << "an entry without id lands under the empty key";

    ASSERT_TRUE (mergeCatalog (juce::JSON::parse (R"({"products": [{"id": "velvet-drift", "version": "1.1"}]})"), catalog));
    EXPECT_EQ (catalog["velvet-drift"]["version"].toString(), "1.1");
    EXPECT_EQ (catalog["quartzgate"]["version"].toString(), "2.0") << "left out of an answer, kept from an earlier one";

    // An empty list differs from a missing one: it succeeds, yet the four entries stay.
    ASSERT_TRUE (mergeCatalog (juce::JSON::parse (R"({"products": []})"), catalog)) << "an empty list is a success";
    EXPECT_EQ (catalog.size(), 4u);
}

TEST (ApiBase, EnvironmentValueIsUsedVerbatim)
{
    test::ScopedEnvironment env;

    env.unset ("ZAV_API");
    // Compared with the build setting, not with a fixed address, so the test holds for whatever
    // address is built in.
    EXPECT_EQ (apiBase(), buildSettings::apiBase());

    env.set ("ZAV_API", "");
    EXPECT_EQ (apiBase(), buildSettings::apiBase()) << "empty counts as not set";

    FaultServer server (FaultServer::answer (200, {}, "{\"products\": []}"));
    // The base now ends in a slash and the request path begins with one, which gives the double
    // slash in the request line below.
    env.set ("ZAV_API", server.base() + "/");
    EXPECT_EQ (apiBase(), server.base() + "/");

    RemoteCatalog catalog;
    EXPECT_TRUE (mergeCatalog (fetchCatalog (apiBase()), catalog));
    ASSERT_EQ (server.requestLines().size(), 1u);
    EXPECT_EQ (server.requestLines()[0], "GET //v1/catalog?platform=linux HTTP/1.1") << "a trailing slash is kept";
}
