/*
 * Downloads the platform's metadata document and passes its parsed form to a MetadataTrust.
 */
#include "catalog/MetadataFetch.h"

#include "catalog/Json.h"
#include "catalog/JsonFetch.h"
#include "platform/Locations.h"

juce::String metadataAddress (const juce::String& apiBaseUrl)
{
    return apiBaseUrl + "/downloads/metadata-" + platform::word() + ".json";
}

MetadataAnswer fetchMetadata (const juce::String& apiBaseUrl, MetadataTrust trust)
{
    MetadataAnswer answer;
    const auto body = fetchText (metadataAddress (apiBaseUrl), { "Cache-Control: no-cache" }, false);

    if (! body)
        return answer;

    // Set before parsing: a body that isn't JSON still counts as fetched and is judged as a void
    // document.
    answer.fetched = true;
    answer.reading = trust.take (parseJson (*body), secondsNow());
    return answer;
}
