/*
 * Runs the service inside the test process and keeps its release folder signed. publish() puts an
 * archive in place and then calls signMetadata(), which signs the folder's archives and writes the
 * platform's metadata from the result. Failures are reported as test expectations and do not stop
 * the calls that follow.
 */
#include "support/RunningService.h"

#include "ReleaseMetadata.h"
#include "ReleaseSignature.h"
#include "install/Ed25519.h"
#include "support/UpdateKey.h"

#include <gtest/gtest.h>

namespace test
{
RunningService::RunningService (ServiceSettings settings, std::function<void (const juce::String&)> log)
    : service (releases.path(), std::move (settings))
{
    // The log is set before start() so that it is in place for the first request.
    service.log = std::move (log);
    port = service.start ("127.0.0.1", 0);
    EXPECT_GT (port, 0) << "the service could not bind a loopback port";
}

juce::File RunningService::publish (const juce::String& productId, const juce::String& platform,
                                    const juce::String& version, const juce::File& archive)
{
    const auto target = releases.path().getChildFile ("products/" + productId + "/" + platform + "/" + version + ".zip");
    // Version 1.2.0 is copied to "1.2.0.part" and renamed to "1.2.0.zip" in the same folder, so a
    // running service does not see a half-copied archive under the final name.
    const auto incoming = target.withFileExtension ("part");
    target.getParentDirectory().createDirectory();
    EXPECT_TRUE (archive.copyFileTo (incoming) && incoming.moveFileTo (target));

    signMetadata (platform);
    return target;
}

void RunningService::signMetadata (const juce::String& platform)
{
    const auto keys = ReleaseMetadata::keysFile (releases.path());

    // An existing document stays, so keys put there by nameSigningKeys() survive a later
    // publish().
    if (! keys.existsAsFile())
    {
        EXPECT_TRUE (keys.replaceWithText (keyDocument(), false, false, "\n"));
    }

    const auto key = signingKey().loadFileAsString();
    juce::Array<juce::var> products;
    juce::String error;
    ReleaseMetadata::Parts parts;

    // This has to come before write(), which takes the signed products through `parts`.
    EXPECT_TRUE (ReleaseMetadata::signArchives (releases.path(), platform, key, products, error)) << error;
    parts.products = products;
    parts.app = ReleaseMetadata::manifestEntry (releases.path(), platform);
    releases.path().getChildFile ("downloads").createDirectory();
    EXPECT_TRUE (ReleaseMetadata::write (releases.path(), platform, key, ReleaseMetadata::defaultValidDays, parts, error)) << error;
}

void RunningService::nameSigningKeys (const juce::StringArray& privateKeyPems)
{
    KeyDocumentMaker keys;

    // Only the public halves go into the document. Unlike signMetadata(), this replaces a document
    // that is already there.
    for (auto& pem : privateKeyPems)
        keys.signing.add (ed25519::publicKeyOf (pem));

    EXPECT_TRUE (ReleaseMetadata::keysFile (releases.path()).replaceWithText (keys.text(), false, false, "\n"));
}
}
