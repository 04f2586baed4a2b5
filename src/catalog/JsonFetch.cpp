#include "catalog/JsonFetch.h"

#include "catalog/Json.h"

#include <optional>

namespace
{
    // A catalog of six products or a manifest takes a few hundred bytes.
    constexpr size_t maxAnswerBytes = 1 << 20;
    constexpr juce::uint32 answerDeadlineMs = 30000;

    std::optional<juce::String> readAnswer (juce::InputStream& stream)
    {
        juce::MemoryOutputStream body;
        const auto deadline = juce::Time::getMillisecondCounter() + answerDeadlineMs;
        char buffer[8192];

        for (;;)
        {
            const auto n = stream.read (buffer, sizeof (buffer));

            if (n <= 0)
                return stream.isExhausted() ? std::optional<juce::String> (body.toUTF8()) : std::nullopt;

            if (body.getDataSize() + (size_t) n > maxAnswerBytes || juce::Time::getMillisecondCounter() > deadline)
                return std::nullopt;

            body.write (buffer, (size_t) n);
        }
    }
}

juce::var fetchJson (const juce::String& address, const juce::String& extraHeaders, bool acceptNoStatus)
{
    int status = 0;
    auto stream = juce::URL (address).createInputStream (juce::URL::InputStreamOptions (juce::URL::ParameterHandling::inAddress)
                                                             .withExtraHeaders (extraHeaders)
                                                             .withConnectionTimeoutMs (8000)
                                                             .withStatusCode (&status)
                                                             .withNumRedirectsToFollow (5));

    if (stream == nullptr || ! (status == 200 || (acceptNoStatus && status == 0)))
        return {};

    const auto body = readAnswer (*stream);
    return body ? parseJson (*body) : juce::var();
}
