/*
 * Checks that a curl handle passed through curlProtocols::limitToHttp, and HttpTransfer as a
 * whole, talk to nothing but HTTP. A listener records the request lines that reach it while
 * addresses of other schemes are fetched, both directly and by way of a redirect, and its record
 * must stay empty. The parameterised test then sends one plain HTTP request to the same listener,
 * which shows that it could be reached all along.
 */
#include "install/CurlProtocols.h"
#include "install/HttpTransfer.h"
#include "support/FaultServer.h"

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <memory>

namespace
{
// Every address here but the plain HTTP one would reach the listener through
// another protocol than HTTP; a limited handle must not send it a byte.
std::vector<juce::String> otherProtocolAddresses (const test::FaultServer& listener, const test::FaultServer& redirector)
{
    const auto port = juce::String (listener.port());
    return { "dict://127.0.0.1:" + port + "/d:word",
             "gopher://127.0.0.1:" + port + "/_SET%20x",
             redirector.base() + "/elsewhere" };
}

CURLcode fetch (unsigned int version, const juce::String& url)
{
    std::unique_ptr<CURL, decltype (&curl_easy_cleanup)> handle (curl_easy_init(), &curl_easy_cleanup);
    EXPECT_TRUE (curlProtocols::limitToHttp (handle.get(), version));
    curl_easy_setopt (handle.get(), CURLOPT_URL, url.toRawUTF8());
    // Without following, the redirector's 302 would itself end as CURLE_OK and the address behind
    // it would never be tried.
    curl_easy_setopt (handle.get(), CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt (handle.get(), CURLOPT_TIMEOUT_MS, 3000L);
    // Returning size * count tells curl that all bytes were taken; another number would end the
    // transfer with a write error. The plus turns the lambda into a plain function pointer, which
    // a variadic call such as curl_easy_setopt needs.
    curl_easy_setopt (handle.get(), CURLOPT_WRITEFUNCTION, +[] (char*, size_t size, size_t count, void*) { return size * count; });
    return curl_easy_perform (handle.get());
}

struct LibraryCase
{
    const char* label;
    friend void PrintTo (const LibraryCase& c, std::ostream* os) { *os << c.label; }
    unsigned int version;
};

class CurlProtocolLimit : public ::testing::TestWithParam<LibraryCase> {};

TEST_P (CurlProtocolLimit, OnlyHttpIsSpokenDirectlyOrAfterARedirect)
{
    test::FaultServer listener (test::FaultServer::answer (200, {}, "x"));
    test::FaultServer redirector (test::FaultServer::answer (302, { "Location: dict://127.0.0.1:" + std::to_string (listener.port()) + "/d:word" }, ""));

    for (const auto& url : otherProtocolAddresses (listener, redirector))
        EXPECT_NE (fetch (GetParam().version, url), CURLE_OK) << url;

    EXPECT_TRUE (listener.requestLines().empty());

    // Must come after the check for an empty record, since this request adds the one line expected
    // next.
    EXPECT_EQ (fetch (GetParam().version, listener.base() + "/plain"), CURLE_OK);
    EXPECT_EQ (listener.requestLines(), std::vector<std::string> { "GET /plain HTTP/1.1" });
}

// The library this process runs with, and each of the two forms a library
// may know, whatever the running one is.
INSTANTIATE_TEST_SUITE_P (Libraries, CurlProtocolLimit, ::testing::Values (
    LibraryCase { "running", curlProtocols::runningVersion() },
    LibraryCase { "with_names", curlProtocols::firstWithNames },
    LibraryCase { "bits_only", curlProtocols::firstWithNames - 1 }),
    [] (const auto& p) { return std::string (p.param.label); });

TEST (HttpTransfer, SendsNothingToAnAddressOfAnotherProtocol)
{
    test::FaultServer listener (test::FaultServer::answer (200, {}, "x"));
    test::FaultServer redirector (test::FaultServer::answer (302, { "Location: gopher://127.0.0.1:" + std::to_string (listener.port()) + "/_x" }, ""));

    for (const auto& url : otherProtocolAddresses (listener, redirector))
    {
        HttpTransfer transfer;
        HttpTransfer::Request request;
        request.url = url;
        request.connectTimeoutMs = 3000;
        EXPECT_FALSE (transfer.perform (request).complete) << url;
    }

    EXPECT_TRUE (listener.requestLines().empty());
}
}
