#include "platform/posix/LoadCheck.h"

#include "platform/Subprocess.h"
#include "platform/posix/LoadCheckAnswer.h"

#include <cstring>

namespace platform
{
namespace
{
    // The check's own limit, and time for it to end what the plug-in started.
    constexpr int runLimitSeconds = loadCheckLimitSeconds + 5;
}

LoadCheck runLoadCheck (const juce::File& program, const juce::File& binary, juce::String& reason, std::int32_t cpuType)
{
    ProcessOptions options;
    options.timeLimitMs = runLimitSeconds * 1000;
    options.closeOtherDescriptors = true;
    options.discardErrorOutput = true;
    options.outputLimit = loadCheckAnswerLimit;

    // Without our terminal: a plug-in run from a root shell could otherwise
    // push a command into it (TIOCSTI) that the shell runs as root.
    options.ownSession = true;
    options.cpuType = cpuType;

    const auto run = runProcess ({ program.getFullPathName(), binary.getFullPathName() }, options);
    const auto lines = juce::StringArray::fromLines (run.output.trim());
    const auto said = lines.isEmpty() ? juce::String() : lines[lines.size() - 1].trim();
    const auto answered = run.exited && said.isNotEmpty();

    if (answered && run.exitCode == (int) LoadCheckStatus::loaded && said == "loaded")
        return LoadCheck::loads;

    if (answered && run.exitCode == (int) LoadCheckStatus::notChecked)
    {
        reason = said;
        return LoadCheck::notChecked;
    }

    if (! run.started)
    {
        reason = "the load check could not be started";
        return LoadCheck::notChecked;
    }

    if (run.timedOut)
        reason = "it did not finish loading within " + juce::String (runLimitSeconds) + " seconds";
    else if (run.signal != 0)
        reason = "it crashed while loading (" + juce::String (::strsignal (run.signal)) + ")";
    else if (answered && run.exitCode == (int) LoadCheckStatus::notLoaded && said != "loaded")
        reason = said;
    else
        reason = "it ended the loading process (status " + juce::String (run.exitCode) + ")";

    return LoadCheck::doesNotLoad;
}
}
