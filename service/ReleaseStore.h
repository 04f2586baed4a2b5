#pragma once

#include <juce_core/juce_core.h>

#include <optional>

/** The release folder the maker fills by copying files in:

        RELEASES/products/<product id>/<platform>/<version>.zip
        RELEASES/downloads/<file>            (update manifest and images)

    Nothing is cached: every question looks at the folder afresh, so a copied
    file is served at once. */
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

    /** The newest release of the product for the platform, by version number. */
    std::optional<Release> latest (const juce::String& productId, const juce::String& platform) const;

    /** A file of the downloads folder by its plain name; nothing outside it is ever named. */
    std::optional<juce::File> download (const juce::String& name) const;

private:
    juce::File root;
};
