#pragma once

#include "platform/FileIdentity.h"

#include <map>
#include <mutex>
#include <optional>

/** The release folder the maker fills by copying files in:

        RELEASES/products/<product id>/<platform>/<version>.zip
        RELEASES/downloads/<file>            (update manifest and images)

    A copied file is served at once. The newest release of each product
    folder is looked for again only when the folder's identity changes (an
    entry added, removed or renamed), so asking costs one stat. */
class ReleaseStore
{
public:
    explicit ReleaseStore (juce::File root);

    struct Release
    {
        juce::String version;
        juce::File archive;
    };

    static bool isKnownPlatform (const juce::String& platform);

    const juce::File& folder() const noexcept { return root; }

    /** The newest release of the product for the platform, by version number. */
    std::optional<Release> latest (const juce::String& productId, const juce::String& platform) const;

    /** A file of the downloads folder by its plain name; nothing outside it is ever named. */
    std::optional<juce::File> download (const juce::String& name) const;

private:
    struct Listing
    {
        platform::FileIdentity folder;
        std::optional<Release> newest;
    };

    static std::optional<Release> newestIn (const juce::File& folder);

    juce::File root;
    mutable std::mutex listingsLock;
    mutable std::map<juce::String, Listing> listings; // by product folder
};
