#include "support/RunningService.h"

#include <gtest/gtest.h>

namespace test
{
RunningService::RunningService()
{
    service.log = nullptr;
    port = service.start ("127.0.0.1", 0);
    EXPECT_GT (port, 0) << "the service could not bind a loopback port";
}

juce::File RunningService::publish (const juce::String& productId, const juce::String& platform,
                                    const juce::String& version, const juce::File& archive)
{
    const auto target = releases.path().getChildFile ("products/" + productId + "/" + platform + "/" + version + ".zip");
    target.getParentDirectory().createDirectory();
    EXPECT_TRUE (archive.copyFileTo (target));
    return target;
}
}
