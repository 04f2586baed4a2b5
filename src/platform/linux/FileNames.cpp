#include "platform/FileNames.h"

namespace platform
{
std::optional<juce::String> comparableName (const juce::String& path)
{
    // Linux file systems tell names apart byte for byte (a case-insensitive
    // ext4 folder is set up by hand, never by a download folder's default).
    return path;
}
}
