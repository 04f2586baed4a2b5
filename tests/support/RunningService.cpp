#include "support/RunningService.h"

#include "ReleaseSignature.h"
#include "support/UpdateKey.h"

#include <gtest/gtest.h>

namespace test
{
RunningService::RunningService (ServiceSettings settings, std::function<void (const juce::String&)> log)
    : service (releases.path(), std::move (settings))
{
    service.log = std::move (log);
    port = service.start ("127.0.0.1", 0);
    EXPECT_GT (port, 0) << "the service could not bind a loopback port";
}

juce::File RunningService::publish (const juce::String& productId, const juce::String& platform,
                                    const juce::String& version, const juce::File& archive)
{
    const auto target = releases.path().getChildFile ("products/" + productId + "/" + platform + "/" + version + ".zip");
    const auto incoming = target.withFileExtension ("part");
    target.getParentDirectory().createDirectory();
    EXPECT_TRUE (archive.copyFileTo (incoming) && incoming.moveFileTo (target));

    juce::String error;
    EXPECT_TRUE (ReleaseSignature::write (target, productId, platform, version, updateKey().loadFileAsString(), error)) << error;
    return target;
}
}
