#include "catalog/CatalogFetch.h"

#include "catalog/Json.h"
#include "platform/Locations.h"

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

    return parseJson (stream->readEntireStreamAsString());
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
