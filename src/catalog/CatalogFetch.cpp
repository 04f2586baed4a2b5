#include "catalog/CatalogFetch.h"

#include "catalog/Json.h"
#include "platform/Locations.h"

#include <optional>

namespace
{
    // Six products take a few hundred bytes; anything near this is not a catalog.
    constexpr int maxAnswerBytes = 1 << 20;

    // However slowly a service drips its answer, the fetch ends by then.
    constexpr juce::uint32 answerDeadlineMs = 30000;

    /** The whole body, or nothing when it is larger than the limit or not in by the deadline. */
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

            if (body.getDataSize() + (size_t) n > (size_t) maxAnswerBytes
                || juce::Time::getMillisecondCounter() > deadline)
                return std::nullopt;

            body.write (buffer, (size_t) n);
        }
    }
}

juce::var fetchCatalog (const juce::String& apiBaseUrl)
{
    int status = 0;
    const juce::URL url (apiBaseUrl + "/v1/catalog?platform=" + platform::word());

    auto stream = url.createInputStream (juce::URL::InputStreamOptions (juce::URL::ParameterHandling::inAddress)
                                             .withConnectionTimeoutMs (8000)
                                             .withStatusCode (&status)
                                             .withNumRedirectsToFollow (5));

    if (stream == nullptr || status != 200)
        return {};

    const auto body = readAnswer (*stream);
    return body ? parseJson (*body) : juce::var();
}

bool mergeCatalog (const juce::var& answer, RemoteCatalog& catalog)
{
    const auto* list = answer["products"].getArray();

    if (list == nullptr)
        return false;

    for (auto& entry : *list)
        catalog[entry["id"].toString()] = entry;

    return true;
}
