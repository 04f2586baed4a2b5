#pragma once

#include "install/KeyDocument.h"

#include <juce_core/juce_core.h>

#include <functional>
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

    /** Every archive of the product that the service may offer for the
        platform (a version of it, not hidden), in name order. */
    juce::Array<juce::File> offeredArchives (const juce::File& releases, const juce::String& productId, const juce::String& platformWord);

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

    /** Whether the folder's key document can carry what the signing key
        signs: it is a key document signed by each root it names, it names
        the key as one that may sign, and it has not expired. False with a
        sentence otherwise. `keys` receives the document as read. */
    bool checkKeys (const juce::File& releases, const juce::String& signingKeyPem, juce::String& error,
                    keyDocument::Keys* keys = nullptr);

    /** One archive as signArchives went past it: signed when `error` is empty. */
    struct ArchiveSigned
    {
        juce::String productId, version;
        juce::File archive;
        juce::String error;
    };

    /** Signs every archive the service may offer for the platform (each
        product's versions, no hidden files), writing each one's `.sig`, and
        gives the entries of each product's newest, the one the service
        offers. It goes on past an archive it cannot sign, so that the others
        are signed still, and tells `each` about every archive (and about a
        newest that came in meanwhile, unsigned); false with the first
        failure's sentence when any could not be signed. */
    bool signArchives (const juce::File& releases, const juce::String& platformWord, const juce::String& signingKeyPem,
                       juce::Array<juce::var>& products, juce::String& error,
                       const std::function<void (const ArchiveSigned&)>& each = nullptr);

    /** The platform's signed entry of the update manifest (downloads/connect.json),
        or void when it has none, it is not whole, or no signing key of the
        folder's key document signed it. */
    juce::var manifestEntry (const juce::File& releases, const juce::String& platformWord);

    /** Writes the document with `given` over the content before, a new
        serial, signed now and valid for `validDays`. What is not given is
        kept only from a document for the platform signed with a key that
        the key document names: a damaged or altered document is never made
        valid again, and after a signing key is replaced (the archives and
        the manifest entry still signed with the old one) everything is
        signed anew first. With no document before nothing is kept, which is
        refused while the platform has installer archives that would go
        unlisted. False with a sentence when the key document is unusable
        (see checkKeys), the content before cannot be kept, or nothing can
        be written; the document before is then as it was. */
    bool write (const juce::File& releases, const juce::String& platformWord, const juce::String& signingKeyPem,
                int validDays, const Parts& given, juce::String& error);

    /** Whether `write` with the same parts given would go ahead now: the
        checks it makes before it writes, for a tool to make before it
        changes anything. Only which parts are given counts, not their values. */
    bool canWrite (const juce::File& releases, const juce::String& platformWord, const juce::String& signingKeyPem,
                   const Parts& given, juce::String& error);
}
