#include "platform/PluginBinary.h"

#include "platform/AppBundle.h"
#include "platform/NativeBinary.h"
#include "platform/posix/LoadCheck.h"

#include <sys/utsname.h>

namespace platform
{
namespace
{
    constexpr const char* loadCheckName = "zav-load-check";

    // The architecture words VST3 bundles use for their Linux folders.
    juce::String architectureFolder()
    {
       #if defined (__x86_64__)
        return "x86_64-linux";
       #elif defined (__aarch64__)
        return "aarch64-linux";
       #elif defined (__i386__)
        return "i386-linux";
       #elif defined (__arm__)
        return "armv7l-linux";
       #else
        utsname names {};
        ::uname (&names);
        return juce::String (names.machine) + "-linux";
       #endif
    }

    // Beside the application folder, as the package and the build both place it.
    juce::File loadCheckProgram()
    {
        const auto bundle = runningBundle();
        const auto beside = bundle != juce::File() ? bundle : juce::File ("/proc/self/exe").getLinkedTarget();
        return beside.getSiblingFile (loadCheckName);
    }
}

juce::File nativePluginBinary (const juce::File& bundle)
{
    const auto folder = bundle.getChildFile ("Contents").getChildFile (architectureFolder());

    for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*.so", juce::File::findFiles))
        if (! entry.getFile().isSymbolicLink() && isNativeBinary (entry.getFile().getFullPathName().toStdString()))
            return entry.getFile();

    return {};
}

LoadCheck pluginLoads (const juce::File& binary, juce::String& reason)
{
    return runLoadCheck (loadCheckProgram(), binary, reason);
}
}
