#include "platform/posix/LoadCheck.h"

#include "platform/Subprocess.h"

#include <cstring>

namespace platform
{
namespace
{
    // A plug-in that hangs in its entry point must not hold the install up.
    constexpr int loadLimitMs = 10000;
}

bool runLoadCheck (const juce::File& program, const juce::File& binary, juce::String& reason)
{
    ProcessOptions options;
    options.timeLimitMs = loadLimitMs;
    options.closeOtherDescriptors = true;

    const auto run = runProcess ({ program.getFullPathName(), binary.getFullPathName() }, options);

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
