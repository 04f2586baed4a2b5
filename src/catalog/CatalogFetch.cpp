/*
 * Fetches the catalog for the current platform and folds an answer's products into a map.
 */
#include "catalog/CatalogFetch.h"

#include "catalog/JsonFetch.h"
#include "platform/Locations.h"

juce::var fetchCatalog (const juce::String& apiBaseUrl)
{
    return fetchJson (apiBaseUrl + "/v1/catalog?platform=" + platform::word(), {}, false);
}

bool mergeCatalog (const juce::var& answer, RemoteCatalog& catalog)
{
    const auto* list = answer["products"].getArray();

    if (list == nullptr)
        return false;

    // When two entries share an id, the later one wins.
    for (auto& entry : *list)
        catalog[entry["id"].toString()] = entry;

    return true;
}
