#include "support/UpdateKey.h"

#include "platform/Locations.h"
#include "update/UpdateSignature.h"

namespace test
{
juce::File updateKey()
{
    return juce::File (ZAV_TEST_SOURCE_DIR).getChildFile ("support/update-key.pem");
}

juce::String signedByTheTestKey (const juce::String& version, const juce::String& sha256)
{
    return UpdateSignature::sign (updateKey().loadFileAsString(), platform::word(), version, sha256);
}
}
