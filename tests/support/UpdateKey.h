#pragma once

#include "catalog/SignedMetadata.h"

#include <juce_core/juce_core.h>

namespace test
{
    /** The private key of the tests' root key pair, whose public key the
        test settings carry (tests/support/TestBuildSettings.cpp). */
    juce::File updateKey();

    /** The private key of the tests' signing key, which the key document of
        `keyDocument` names as the one that may sign releases and metadata. */
    juce::File signingKey();

    /** A key pair of a test's own, as PEM private key and base64 public key. */
    struct KeyPair
    {
        KeyPair();
        juce::String pem, publicKey;
    };

    /** The test signing key's signature over an offer of this system's image. */
    juce::String signedByTheTestKey (const juce::String& version, const juce::String& sha256);

    /** A key document as the maker's root signs it: by default serial 1,
        valid for a year, naming the test root as root and the test signing
        key as the one signing key, signed by the test root. */
    struct KeyDocumentMaker
    {
        juce::uint64 serial = 1;
        juce::int64 validSeconds = 365 * 86400;
        juce::StringArray roots, signing;     // public keys; empty: the test root's, the test signing key's
        juce::StringArray signedWith;         // private keys (PEM); empty: the test root's

        juce::String text() const;
    };

    /** The default key document's text. */
    juce::String keyDocument();

    /** A metadata document as an application built with the tests' root key
        reads it when it sees one for the first time. */
    signedMetadata::Reading readAsNewApplication (const juce::File& document, const juce::String& platformWord);

    /** A key document as one word of the helper's command line (base64). */
    juce::String keysWord (const juce::String& keysText = keyDocument());

    /** Has this user's computer accept the maker's metadata once (serial 1,
        nothing offered), so that it trusts a key document naming
        `signingPem`'s key as signing key under the root `rootPem`, as after
        a catalog fetch. Both default to the tests' keys. */
    void trustSigningKey (const juce::String& rootPem = {}, const juce::String& signingPem = {});
}
