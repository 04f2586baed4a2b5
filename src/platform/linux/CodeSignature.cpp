#include "platform/CodeSignature.h"

namespace platform
{
bool checkCodeSignature (const juce::File&, juce::String&)
{
    // Linux application folders carry no code signature that the system could
    // check; the maker's Ed25519 signature over the update image is the trust.
    return true;
}
}
