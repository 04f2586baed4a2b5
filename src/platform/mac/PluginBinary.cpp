#include "platform/PluginBinary.h"

#include "platform/AppBundle.h"
#include "platform/mac/MachineCpu.h"
#include "platform/mac/PluginBundle.h"
#include "platform/posix/LoadCheck.h"

namespace platform
{
namespace
{
    // Inside the application bundle, beside its program; beside the running
    // program when it lies in no bundle (the tests).
    juce::File loadCheckProgram()
    {
        const auto bundle = runningBundle();

        if (bundle != juce::File())
            return bundle.getChildFile ("Contents/MacOS/zav-load-check");

        return juce::File::getSpecialLocation (juce::File::currentExecutableFile).getSiblingFile ("zav-load-check");
    }
}

juce::File nativePluginBinary (const juce::File& bundle)
{
    return mac::pluginBinaryFor (bundle, mac::machineCpuType());
}

LoadCheck pluginLoads (const juce::File& binary, juce::String& reason)
{
    // The slice of the binary that was chosen is the one the check must open.
    return runLoadCheck (loadCheckProgram(), binary, reason, mac::machineCpuType());
}
}
