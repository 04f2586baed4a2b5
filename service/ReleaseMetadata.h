#pragma once

#include <juce_core/juce_core.h>

#include <optional>

/** The signed metadata document of a release folder for one platform
    (signedMetadata, src/catalog/SignedMetadata.h), as the maker's tools
    write it: RELEASES/downloads/metadata-<platform>.json, beside the update
    manifest, served as a file like it. The key document it carries is
    RELEASES/keys.txt, which the maker signs with the root key elsewhere
    (zav-sign-keys) and copies in. Every write gives the document a new
    serial, higher than the one before and never below the time in seconds
    (so that a folder restored from a backup still goes on above what
    applications have seen), signs it with the signing key and puts it in
    place by rename. The caller holds the downloads folder's FolderLock. */
namespace ReleaseMetadata
{
    juce::File documentFor (const juce::File& releases, const juce::String& platformWord);
    juce::File keysFile (const juce::File& releases);

    /** The default time a document stays valid. */
    constexpr int defaultValidDays = 14;

    /** What a write changes; what is not given is kept from the document before. */
    struct Parts
    {
        /** Every product's entry: id, version, size, sha256, signature. */
        std::optional<juce::Array<juce::var>> products;
        /** The application's update entry (url, version, size, sha256, signature), or void for none. */
        std::optional<juce::var> app;
    };

    /** Signs the newest archive of each product for the platform (writing
        its `.sig` as zav-sign-release always did) and gives their entries.
        False with a sentence when one cannot be signed. */
    bool signArchives (const juce::File& releases, const juce::String& platformWord, const juce::String& signingKeyPem,
                       juce::Array<juce::var>& products, juce::String& error);

    /** The platform's signed entry of the update manifest (downloads/connect.json),
        or void when it has none or it is not signed. */
    juce::var manifestEntry (const juce::File& releases, const juce::String& platformWord);

    /** Writes the document with `given` over the content before, a new
        serial, signed now and valid for `validDays`. False with a sentence
        when the key document is missing, does not name the signing key as
        one that may sign, has expired, or nothing can be written; the
        document before is then as it was. */
    bool write (const juce::File& releases, const juce::String& platformWord, const juce::String& signingKeyPem,
                int validDays, const Parts& given, juce::String& error);
}
