#pragma once

#include "Service.h"
#include "support/TempFolder.h"

namespace test
{
    /** The real web service on a free loopback port, serving a release folder of the test's own. */
    struct RunningService
    {
        TempFolder releases { "zav-releases" };
        Service service;
        int port = 0;

        /** `log` receives the request log lines; none are written without it. */
        explicit RunningService (ServiceSettings settings = {},
                                 std::function<void (const juce::String&)> log = nullptr);

        juce::String base() const { return "http://127.0.0.1:" + juce::String (port); }

        /** Publishes an archive as a release the way the maker does: copied in
            under another name, then renamed into place, then signed with the
            test signing key, and the platform's signed metadata written
            again, with the test key document unless the folder has one. */
        juce::File publish (const juce::String& productId, const juce::String& platform,
                            const juce::String& version, const juce::File& archive);

        /** Writes the platform's signed metadata again from the folder's
            archives and update manifest, as zav-sign-release does. */
        void signMetadata (const juce::String& platform);

        /** Puts the tests' root's key document naming the private keys'
            public keys as the signing keys into the folder, so that the
            maker's tools sign with those keys there. */
        void nameSigningKeys (const juce::StringArray& privateKeyPems);
    };
}
