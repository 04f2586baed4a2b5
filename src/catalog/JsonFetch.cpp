/*
 * Gets a small document from an address into memory, as text or as parsed JSON. The address
 * decides the path: a file address goes to a bounded disk read, if the caller allows it, and
 * anything else to an HTTP transfer steered by three callbacks. Both paths end in an optional
 * text, which `fetchJson` then hands to the depth-limited parser.
 */
#include "catalog/JsonFetch.h"

#include "catalog/Json.h"
#include "install/HttpTransfer.h"
#include "platform/ReadOnlyFile.h"

#include <optional>

namespace
{
    // A catalog of six products or a manifest takes a few hundred bytes.
    constexpr size_t maxAnswerBytes = 1 << 20;
    constexpr juce::uint32 answerDeadlineMs = 30000;
    constexpr int connectTimeoutMs = 8000;

    std::optional<juce::String> readFile (const juce::File& file)
    {
        // A regular file only: a named pipe or a device could hold the thread
        // where no stop request reaches it.
        juce::MemoryBlock body;

        if (! platform::ReadOnlyFile (file).readAll (body, (juce::int64) maxAnswerBytes))
            return std::nullopt;

        return juce::String::fromUTF8 (static_cast<const char*> (body.getData()), (int) body.getSize());
    }

    std::optional<juce::String> readHttp (const juce::String& address, const juce::StringArray& headers)
    {
        juce::MemoryOutputStream body;
        // Taken before the transfer is set up, so connecting and redirects use up the same 30
        // seconds as the body.
        const auto deadline = juce::Time::getMillisecondCounter() + answerDeadlineMs;

        HttpTransfer transfer;
        transfer.onResponse = [] (int code, const juce::StringPairArray&) { return code == 200; };
        transfer.onData = [&] (const char* data, size_t n)
        {
            // The size is tested before the write, so the body never grows past the limit: with
            // 1,048,000 bytes held, a chunk of 576 still fits and one of 577 is refused.
            return body.getDataSize() + n <= maxAnswerBytes && body.write (data, n);
        };
        transfer.shouldCancel = [deadline]
        {
            return juce::Time::getMillisecondCounter() > deadline || juce::Thread::currentThreadShouldExit();
        };

        HttpTransfer::Request request;
        request.url = address;
        request.headers = headers;
        request.connectTimeoutMs = connectTimeoutMs;

        const auto outcome = transfer.perform (request);

        if (! outcome.complete || outcome.status != 200)
            return std::nullopt;

        return body.toUTF8();
    }
}

std::optional<juce::String> fetchText (const juce::String& address, const juce::StringArray& headers, bool acceptFileAddress)
{
    const juce::URL url (address);
    // A file address that isn't accepted ends here as nothing and never reaches the HTTP transfer.
    return url.isLocalFile() ? (acceptFileAddress ? readFile (url.getLocalFile()) : std::nullopt)
                             : readHttp (address, headers);
}

juce::var fetchJson (const juce::String& address, const juce::StringArray& headers, bool acceptFileAddress)
{
    const auto body = fetchText (address, headers, acceptFileAddress);
    return body ? parseJson (*body) : juce::var();
}
