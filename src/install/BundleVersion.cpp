#include "install/BundleVersion.h"

#include "catalog/Json.h"
#include "platform/ReadOnlyFile.h"

namespace
{
    // A module description is a few hundred bytes; anything far larger is no description.
    constexpr juce::int64 descriptionLimit = 65536;
}

bool isPlainVersion (const juce::String& version)
{
    return version.isNotEmpty() && version.length() <= 64
        && version.containsOnly ("0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ.-+_~");
}

juce::String bundleVersion (const juce::File& bundle)
{
    // Opened as a regular file only: a pipe in its place would block the read.
    juce::MemoryBlock bytes;

    if (! platform::ReadOnlyFile (bundle.getChildFile ("Contents/Resources/moduleinfo.json")).readAll (bytes, descriptionLimit)
        || bytes.isEmpty())
        return {};

    // Read as any text file is, a byte order mark and all.
    const auto version = parseJson (juce::String::createStringFromData (bytes.getData(), (int) bytes.getSize()))["Version"].toString();
    return isPlainVersion (version) ? version : juce::String();
}
