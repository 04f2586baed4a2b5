#include "platform/AdminScript.h"

#include "platform/Subprocess.h"

#include <unistd.h>

// Linux has no AppleScript. The runner's source is read back into the shell
// script it carries, so the quoting a Mac applies is exercised here for real,
// and the script runs through polkit's pkexec, whose agent asks for the password.
namespace platform
{
namespace
{
    constexpr int cancelledNumber = -128;      // the user dismissed the password dialog
    constexpr int syntaxErrorNumber = -2741;   // a source of some other form
    constexpr int shellFailureNumber = 1;

    struct ParsedSource
    {
        bool valid = false;
        juce::String script;
        bool withAdministratorPrivileges = false;
    };

    // Reads one AppleScript string literal starting at the opening quote; on
    // success moves `pos` past the closing quote.
    bool readLiteral (const juce::String& text, int& pos, juce::String& value)
    {
        if (text[pos] != '"')
            return false;

        juce::String result;

        for (int i = pos + 1; i < text.length(); ++i)
        {
            const auto c = text[i];

            if (c == '"')
            {
                value = result;
                pos = i + 1;
                return true;
            }

            if (c == '\\')
            {
                if (++i >= text.length())
                    return false;

                result += text[i];
            }
            else
            {
                result += c;
            }
        }

        return false;
    }

    ParsedSource parse (const juce::String& source)
    {
        ParsedSource parsed;
        const juce::String head = "do shell script ";

        if (! source.startsWith (head))
            return parsed;

        int pos = head.length();

        if (! readLiteral (source, pos, parsed.script))
            return parsed;

        const auto rest = source.substring (pos);

        if (rest.isEmpty())
        {
            parsed.valid = true;
            return parsed;
        }

        const juce::String promptHead = " with prompt ";
        const juce::String tail = " with administrator privileges";

        if (! rest.startsWith (promptHead) || ! rest.endsWith (tail))
            return parsed;

        int promptPos = pos + promptHead.length();
        juce::String prompt;

        if (! readLiteral (source, promptPos, prompt) || promptPos != source.length() - tail.length())
            return parsed;

        parsed.valid = true;
        parsed.withAdministratorPrivileges = true;
        return parsed;
    }

    // pkexec ends with 126 when its dialog was dismissed and with 127 when it
    // could not get authorisation at all, and then says why itself. A script
    // that ends with those statuses has a shell complaint in front instead.
    bool pkexecRefused (const ProcessResult& r)
    {
        return r.exited && (r.exitCode == 126 || r.exitCode == 127)
            && ! r.errorOutput.startsWith ("/bin/sh:");
    }
}

ScriptOutcome runAdminScript (const juce::String& source)
{
    ScriptOutcome outcome;
    const auto parsed = parse (source);

    if (! parsed.valid)
    {
        outcome.errorNumber = syntaxErrorNumber;
        return outcome;
    }

    const bool throughPkexec = parsed.withAdministratorPrivileges && ::geteuid() != 0;

    juce::StringArray args;
    if (throughPkexec)
        args.add ("/usr/bin/pkexec");
    args.addArray (juce::StringArray { "/bin/sh", "-c", parsed.script });

    const auto result = runProcess (args);

    if (result.succeeded())
    {
        outcome.succeeded = true;
        return outcome;
    }

    if (! result.started)
        return outcome;

    if (throughPkexec && pkexecRefused (result))
    {
        if (result.exitCode == 126)
            outcome.errorNumber = cancelledNumber;

        return outcome;
    }

    outcome.errorNumber = shellFailureNumber;
    outcome.errorMessage = result.errorOutput.trim();

    if (outcome.errorMessage.isEmpty())
        outcome.errorMessage = result.exited ? "The command exited with a non-zero status."
                                             : "The command was stopped before it finished.";

    return outcome;
}
}
