/*
 * Builds the command line that starts the application through /usr/bin/env with a changed
 * environment, and runs it; run() starts exactly what command() returns.
 */
#include "support/AppRunner.h"

namespace test
{
juce::File appBinary()
{
    return juce::File (ZAV_APP_PATH);
}

juce::StringArray AppRun::ownUser (const juce::File& home, const juce::File& dataRoot)
{
    // Only the home folder is created here; the configuration and cache folders are merely named.
    home.createDirectory();
    return { "HOME=" + home.getFullPathName(),
             "XDG_CONFIG_HOME=" + dataRoot.getChildFile ("config").getFullPathName(),
             "XDG_CACHE_HOME=" + dataRoot.getChildFile ("cache").getFullPathName(),
             "ZAV_VST3_DIR", "ZAV_ADMIN_TEST", "ZAV_UNPACK_LIMIT_MB", "ZAV_API", "ZAV_CONNECT_MANIFEST" };
}

platform::ProcessResult AppRun::run (const juce::StringArray& args) const
{
    return platform::runProcess (command (args));
}

juce::StringArray AppRun::command (const juce::StringArray& args) const
{
    // env comes after the prefix, so the settings still hold if the prefix command changes the
    // environment itself. For example, { "HOME=/h", "ZAV_API" } gives: env -u ZAV_API HOME=/h,
    // then the binary and its arguments.
    juce::StringArray command (prefix);
    command.add ("/usr/bin/env");

    // env takes its options before the assignments.
    for (auto& e : environment)
        if (! e.containsChar ('='))
            command.addArray (juce::StringArray { "-u", e });

    for (auto& e : environment)
        if (e.containsChar ('='))
            command.add (e);

    command.add (binary.getFullPathName());
    command.addArray (args);
    return command;
}
}
