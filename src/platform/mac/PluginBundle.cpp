#include "platform/mac/PluginBundle.h"

#include "platform/mac/MachO.h"

namespace platform::mac
{
juce::File pluginBinaryFor (const juce::File& bundle, std::int32_t cpuType)
{
    const auto binary = bundle.getChildFile ("Contents/MacOS").getChildFile (bundle.getFileNameWithoutExtension());

    // A link could lead out of the bundle to code nobody checked.
    if (! binary.existsAsFile() || binary.isSymbolicLink() || ! holdsCpuType (binary.getFullPathName().toStdString(), cpuType))
        return {};

    return binary;
}
}
