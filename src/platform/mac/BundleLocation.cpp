#include "platform/mac/BundleLocation.h"

namespace platform::mac
{
bool isReplaceablePath (const juce::String& bundlePath)
{
    return bundlePath.endsWithIgnoreCase (".app")
        && ! bundlePath.contains ("/AppTranslocation/")
        && ! bundlePath.startsWith ("/Volumes/");
}

juce::String appManagementSentence (const juce::File& app)
{
    return "macOS didn't let REZ EVIRA Zuviver replace itself in " + app.getParentDirectory().getFullPathName()
         + ": allow it under System Settings > Privacy & Security > App Management, then update again.";
}

bool saysNotPermitted (const juce::String& output)
{
    // EPERM's text, as mv and ditto print it; a lacking permission reads "Permission denied".
    return output.contains ("Operation not permitted");
}

juce::String restartScript (int limitSeconds)
{
    // The pipe moves to descriptor 3 (a background job's standard input is
    // /dev/null); the reader ends the sleeper when the pipe closes, and a
    // sleeper that ends by itself means the old process outlived the limit.
    return "exec 3<&0 </dev/null; sleep " + juce::String (limitSeconds) + " & s=$!; "
           "{ cat <&3 >/dev/null; kill $s; } 2>/dev/null & r=$!; exec 3<&-; "
           "if wait $s; then kill $r 2>/dev/null; exit 1; fi; exec \"$0\" \"$@\"";
}

juce::StringArray restartWords (const Tools& tools, const juce::File& bundle)
{
    // -n: just after the old process has ended, Launch Services may still
    // count the application as running and would only bring it forward.
    return { tools.path ("open"), "-n", bundle.getFullPathName() };
}
}
