#include "platform/PluginBinary.h"

#include "platform/AppBundle.h"
#include "platform/NativeBinary.h"
#include "platform/Subprocess.h"

#include <csignal>
#include <cstring>

#include <sys/utsname.h>

namespace platform
{
namespace
{
    constexpr const char* loadCheckName = "zav-load-check";

    // A plug-in that hangs in its entry point must not hold the install up.
    constexpr int loadLimitMs = 10000;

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

bool pluginLoads (const juce::File& binary, juce::String& reason)
{
    ProcessOptions options;
    options.timeLimitMs = loadLimitMs;
    options.closeOtherDescriptors = true;

    const auto run = runProcess ({ loadCheckProgram().getFullPathName(), binary.getFullPathName() }, options);

    // Its last line; whatever the plug-in itself printed while loading comes before.
    const auto lines = juce::StringArray::fromLines (run.output.trim());
    const auto said = lines.isEmpty() ? juce::String() : lines[lines.size() - 1].trim();

    if (run.succeeded() && said == "loaded")
        return true;

    if (! run.started)
        reason = "the load check could not be started";
    else if (run.timedOut)
        reason = "it did not finish loading within " + juce::String (loadLimitMs / 1000) + " seconds";
    else if (run.signal != 0)
        reason = "it crashed while loading (" + juce::String (::strsignal (run.signal)) + ")";
    else
        reason = said.isNotEmpty() && said != "loaded" ? said : "it ended the loading process (status " + juce::String (run.exitCode) + ")";

    return false;
}
}
