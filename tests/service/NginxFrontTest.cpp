#include "Service.h"
#include "catalog/Product.h"
#include "support/RawConnection.h"
#include "support/RunningNginx.h"
#include "support/RunningService.h"

#include <gtest/gtest.h>
#include <httplib.h>

namespace
{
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
    Service alone (behind.releases.path());
    const int alonePort = alone.start ("127.0.0.1", 0);
    ASSERT_GT (alonePort, 0);

    const auto& product = products().getReference (0);
    test::TempFolder work;
    test::writeNoise (work / "build.zip", (size_t) 4 << 20, 21);
    juce::MemoryBlock data;
    ASSERT_TRUE ((work / "build.zip").loadFileAsData (data));
    behind.publish (product.id, "linux", "1.0.0", work / "build.zip");
    behind.publish (product.id, "linux", "2.0.0 beta", work / "build.zip");  // a blank in the path
    test::writeFile (work / "mac.zip", "mac build");
    behind.publish (product.id, "mac", "1.1.0", work / "mac.zip");
    test::writeFile (behind.releases / "downloads/connect.json", "{\"linux\": {\"version\": \"0.2.0\"}}");

    test::RunningNginx nginx (behind.port, behind.releases.path());
    ASSERT_GT (nginx.port(), 0) << nginx.errorLog();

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
        const std::string body = juce::String (r.body).replace ("ID", product.id).toStdString();
        const bool post = std::string (r.method) == "POST";
        const auto expected = post ? direct.Post (r.path, body, "application/json") : direct.Get (r.path);
        const auto actual = post ? front.Post (r.path, body, "application/json") : front.Get (r.path);
        ASSERT_TRUE (expected && actual);

        EXPECT_EQ (actual->status, expected->status);
        EXPECT_TRUE (actual->body == expected->body) << "bodies of " << actual->body.size() << " and "
                                                     << expected->body.size() << " bytes differ";
        for (auto* name : { "Content-Length", "Content-Type", "X-ZAV-Version", "X-ZAV-SHA256", "Cache-Control" })
            EXPECT_EQ (actual->get_header_value (name), expected->get_header_value (name)) << name;
    }

    // Asked directly, the service behind names the file, URI-encoded, and sends
    // no body (read raw: the HTTP client would decode the header).
    test::RawConnection handOver (behind.port);
    const std::string request = "{\"product\": \"" + product.id.toStdString() + "\", \"platform\": \"linux\"}";
    ASSERT_TRUE (handOver.send ("POST /v1/download HTTP/1.1\r\nHost: zav\r\nContent-Type: application/json\r\n"
                                "Content-Length: " + std::to_string (request.size()) + "\r\n\r\n" + request));
    const auto head = handOver.readHead();
    EXPECT_EQ (test::RawConnection::header (head, "X-Accel-Redirect"),
               "/_releases/products/" + product.id.toStdString() + "/linux/2.0.0%20beta.zip");
    EXPECT_EQ (test::RawConnection::header (head, "Content-Length"), "0");

    const auto newest = front.Post ("/v1/download", "{\"product\": \"" + product.id.toStdString() + "\", \"platform\": \"linux\"}",
                                    "application/json");
    ASSERT_TRUE (newest);
    EXPECT_EQ (newest->get_header_value ("X-ZAV-Version"), "2.0.0 beta");
    EXPECT_EQ (newest->body.size(), data.getSize());
    EXPECT_EQ (newest->get_header_value ("X-Accel-Redirect"), "") << "nginx keeps the hand-over to itself";
}
