/*
 * Builds hdiutil command lines, runs them and judges the result by exit status and, when
 * attaching, by the printed answer too. An attach succeeds only if that answer lists the requested
 * mount point; otherwise each point it does list is detached and the call fails. The caller's
 * output text is written only on failure, and no state is kept between calls.
 */
#include "platform/mac/DiskImage.h"

#include "platform/Subprocess.h"

namespace platform::mac
{
namespace
{
    ProcessResult run (const juce::StringArray& command)
    {
        ProcessOptions options;
        // Error text joins the answer so that failure() can quote it; mountPointsIn() skips lines
        // whose first field isn't a /dev/ path.
        options.mergeErrorOutput = true;
        options.waitLimitMs = 120000;
        return runProcess (command, options);
    }

    juce::String failure (const ProcessResult& result, const juce::String& program)
    {
        if (! result.started)
            return "Couldn't run " + program;

        // Printed text wins over the status: a silent exit with status 1 gives "it ended with
        // status 1".
        const auto said = result.output.trim();
        return said.isNotEmpty() ? said : "it ended with status " + juce::String (result.exitCode);
    }
}

juce::StringArray attachCommand (const Tools& tools, const juce::File& image, const juce::File& mountPoint)
{
    return { tools.path ("hdiutil"), "attach", "-nobrowse", "-readonly", "-noautoopen",
             "-mountpoint", mountPoint.getFullPathName(), image.getFullPathName() };
}

juce::StringArray detachCommand (const Tools& tools, const juce::File& mountPoint)
{
    return { tools.path ("hdiutil"), "detach", mountPoint.getFullPathName(), "-force" };
}

juce::StringArray mountPointsIn (const juce::String& attachAnswer)
{
    juce::StringArray points;

    for (const auto& line : juce::StringArray::fromLines (attachAnswer))
    {
        // "/dev/disk4s1   <TAB>Apple_HFS   <TAB>/path": fields padded with blanks.
        const auto fields = juce::StringArray::fromTokens (line, "\t", {});

        // A partition map's line, "/dev/disk4<TAB>GUID_partition_scheme<TAB>", names a device but
        // has a blank third field, so it adds no point.
        if (fields.size() >= 3 && fields[0].trim().startsWith ("/dev/") && fields[2].trim().isNotEmpty())
            points.add (fields[2].trim());
    }

    return points;
}

bool answerMountsAt (const juce::String& attachAnswer, const juce::File& mountPoint)
{
    const auto path = mountPoint.getFullPathName();

    // Asked for /var/x, both /var/x and /private/var/x match.
    for (const auto& point : mountPointsIn (attachAnswer))
        if (point == path || point == "/private" + path)
            return true;

    return false;
}

bool attachImage (const Tools& tools, const juce::File& image, const juce::File& mountPoint, juce::String& output)
{
    const auto command = attachCommand (tools, image, mountPoint);
    const auto result = run (command);

    if (! result.succeeded())
    {
        output = failure (result, command[0]);
        return false;
    }

    if (! answerMountsAt (result.output, mountPoint))
    {
        // Not left open wherever it went.
        for (const auto& point : mountPointsIn (result.output))
            run (detachCommand (tools, juce::File (point)));

        // The detach results are dropped, since the call fails either way.
        output = "hdiutil did not open it at " + mountPoint.getFullPathName();
        return false;
    }

    return true;
}

bool detachImage (const Tools& tools, const juce::File& mountPoint, juce::String& output)
{
    const auto command = detachCommand (tools, mountPoint);
    const auto result = run (command);

    if (result.succeeded())
        return true;

    output = failure (result, command[0]);
    return false;
}
}
