#pragma once

#include "install/KeyDocument.h"

#include <juce_core/juce_core.h>

/** The maker's signed metadata for one platform: every product's current
    version, size, SHA-256 and archive signature, and the application's own
    update entry, with a serial that only grows and an expiry time. It is
    written by the maker's tool, signed offline with a signing key, and
    served as a file, unchanged; the catalog and the update both come from
    one document, so no old half of one can be paired with a new other.

    The file is a JSON object:

        { "keys":       the key document (KeyDocument.h) naming the signing keys,
          "metadata":   the signed text, itself a JSON object:
                        { "platform", "serial", "signed", "expires",
                          "products": [ { "id", "version", "size", "sha256", "signature" } ],
                          "app": { "url", "version", "size", "sha256", "signature" } },
          "signatures": [ base64 Ed25519 signatures over purposeLine + the signed text ] }

    "app" is left out while no application is published for the platform. */
namespace signedMetadata
{
    inline const char* const purposeLine = "REZ EVIRA Zuviver metadata\n";

    /** The document's content with every field but the entries, for the
        maker's tool: serial, signing time and expiry as the document holds them. */
    juce::var content (const juce::String& platformWord, juce::uint64 serial, juce::int64 signedAt, juce::int64 expires,
                       const juce::Array<juce::var>& products, const juce::var& app);

    /** The whole document: `content` signed with the private key in PEM
        form, the key document beside it. Empty when the key cannot sign. */
    juce::String make (const juce::var& content, const juce::String& keysText, const juce::String& signingKeyPem);

    enum class Outcome
    {
        accepted,
        malformed,
        keysRefused,
        wrongSignature,
        wrongPlatform,
        older,
        expired
    };

    struct Reading
    {
        Outcome outcome = Outcome::malformed;
        /** The signed content (see above), when accepted. */
        juce::var content;
        /** The key document the content was checked with, when accepted. */
        juce::String keysText;
        juce::uint64 serial = 0;
        juce::int64 signedAt = 0, expires = 0;
        /** The sentence for the user when not accepted: what happened, and
            that nothing was installed or updated from it. */
        juce::String sentence;

        bool accepted() const { return outcome == Outcome::accepted; }
    };

    /** Judges a document (the file parsed as JSON): its key document against `trustedKeys` (the one
        accepted last, or empty for the built-in root alone), its signature
        against that key document's signing keys, its platform, its serial
        against `highestSerial` (the highest accepted so far under the same
        key document; the same serial again is accepted, and a newer key
        document starts the count over) and its expiry against `now` (seconds since 1970,
        with keyDocument::clockSkewSeconds allowed). */
    Reading read (const juce::var& document, const juce::String& trustedKeys, juce::uint64 highestSerial,
                  const juce::String& builtInRoot, const juce::String& platformWord, juce::int64 now);

    /** The most of a document that is read. */
    constexpr size_t maxBytes = 1 << 20;
}
