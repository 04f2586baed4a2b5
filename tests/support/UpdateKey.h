#pragma once

#include <juce_core/juce_core.h>

namespace test
{
    /** The private key of the tests' update key pair, whose public key the
        test settings carry (tests/support/TestBuildSettings.cpp). */
    juce::File updateKey();

    /** A key pair of a test's own, as PEM private key and base64 public key. */
    struct KeyPair
    {
        KeyPair();
        juce::String pem, publicKey;
    };

    /** The test key's signature over an offer of this system's image. */
    juce::String signedByTheTestKey (const juce::String& version, const juce::String& sha256);
}
