/*
 * Adapts the string-based search for a bundle's native binary to juce::File, and passes a binary
 * to the load check together with the path of the checking program.
 */
#include "platform/PluginBinary.h"

#include "platform/AppBundle.h"
#include "platform/NativeBinary.h"
#include "platform/posix/LoadCheck.h"

namespace platform
{
namespace
{
    constexpr const char* loadCheckName = "zav-load-check";

    // Beside the application folder, as the package and the build both place it.
    juce::File loadCheckProgram()
    {
        const auto bundle = runningBundle();
        // Outside a bundle, following the /proc/self/exe link gives the program's real path, so
        // the sibling is looked for in its folder.
        const auto beside = bundle != juce::File() ? bundle : juce::File ("/proc/self/exe").getLinkedTarget();
        return beside.getSiblingFile (loadCheckName);
    }
}

juce::File nativePluginBinary (const juce::File& bundle)
{
    const auto path = nativePluginBinaryPath (bundle.getFullPathName().toStdString());
    return path.empty() ? juce::File() : juce::File (juce::String::fromUTF8 (path.c_str()));
}

LoadCheck pluginLoads (const juce::File& binary, juce::String& reason)
{
    return runLoadCheck (loadCheckProgram(), binary, reason);
}
}
