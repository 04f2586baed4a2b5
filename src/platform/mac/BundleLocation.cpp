#include "platform/mac/BundleLocation.h"

namespace platform::mac
{
bool isReplaceablePath (const juce::String& bundlePath)
{
    return bundlePath.endsWithIgnoreCase (".app")
        && ! bundlePath.contains ("/AppTranslocation/")
        && ! bundlePath.startsWith ("/Volumes/");
}

juce::StringArray restartCommand (const Tools& tools, const juce::File& bundle)
{
    return { "/bin/sh", "-c", "cat > /dev/null && exec \"$0\" \"$1\"", tools.path ("open"), bundle.getFullPathName() };
}
}
