#pragma once

#include "platform/FolderWatch.h"

#include <mutex>
#include <optional>
#include <vector>

/** The release folder the maker fills by copying files in:

        RELEASES/products/<product id>/<platform>/<version>.zip
        RELEASES/downloads/<file>            (update manifest and images)

    A copied file is served at once. The folders are watched, so the newest
    release of a product is looked for again only after something changed
    in them, and telling costs no look at the folders. */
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

    /** A count that is higher than any earlier answer whenever something in
        the product folders changed in between (see platform::FolderWatch). */
    juce::uint64 changes() const;

    /** The newest release of the product for the platform, by version number. */
    std::optional<Release> latest (const juce::String& productId, const juce::String& platform) const;

    /** A file of the downloads folder by its plain name; nothing outside it is ever named. */
    std::optional<juce::File> download (const juce::String& name) const;

private:
    // The kept newest release of one product folder; one for every known product and platform.
    struct Listing
    {
        juce::String productId, platform;
        juce::File folder;
        std::optional<juce::uint64> seen; // changes() when `newest` was found
        std::optional<Release> newest;
    };

    static std::optional<Release> newestIn (const juce::File& folder);
    juce::File productFolder (const juce::String& productId, const juce::String& platform) const;
    void watchDownTo (const juce::File& folder) const;

    juce::File root;
    mutable platform::FolderWatch watch;
    mutable std::mutex listingsLock;
    mutable std::vector<Listing> listings;
};
