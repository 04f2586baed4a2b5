/*
 * Finds covers embedded in the program and shares decoded images through JUCE's cache.
 */
#include "catalog/Artwork.h"

#include <BinaryData.h>

juce::Image artFor (const juce::String& id)
{
    // An id "ab-12" looks up "ab12_jpg".
    const auto resource = id.removeCharacters ("-") + "_jpg";
    int size = 0;

    if (const auto* data = BinaryData::getNamedResource (resource.toRawUTF8(), size))
        return juce::ImageCache::getFromMemory (data, size);

    return {};
}
