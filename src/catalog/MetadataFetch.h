#pragma once

#include "catalog/MetadataTrust.h"

/** Where the maker's signed metadata for this system lies: the service's
    "/downloads/metadata-<platform>.json", a plain file that any web server
    or mirror can serve. */
juce::String metadataAddress (const juce::String& apiBaseUrl);

struct MetadataAnswer
{
    /** False when no answer came at all (no connection, a status other than
        200, too large or too slow): the network's silence, not a document's. */
    bool fetched = false;
    signedMetadata::Reading reading;
};

/** Fetches the signed metadata and has `trust` judge and keep it. Blocks,
    within fetchText's limits; gives up when its juce::Thread is asked to exit. */
MetadataAnswer fetchMetadata (const juce::String& apiBaseUrl, MetadataTrust trust);
