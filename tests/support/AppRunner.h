#pragma once

#include "platform/Subprocess.h"

#include <juce_core/juce_core.h>

namespace test
{
    juce::File appBinary();

    /** One run of the real application binary. */
    struct AppRun
    {
        /** Environment for the child: "NAME=value" sets, "NAME" alone removes. */
        juce::StringArray environment;

        /** Words placed before the binary, such as a command that runs it as another user. */
        juce::StringArray prefix;

        /** The program to run; the build's application unless replaced. */
        juce::File binary = appBinary();

        platform::ProcessResult run (const juce::StringArray& args) const;

        /** The command line that run() starts, for a caller that starts it its own way. */
        juce::StringArray command (const juce::StringArray& args) const;

        /** An environment for a user of the test's own: HOME (created), the
            configuration and cache folders under `dataRoot`, and neither the
            install redirect, a runner test mode, an unpacking limit, nor a
            service or manifest address from outside the test. */
        static juce::StringArray ownUser (const juce::File& home, const juce::File& dataRoot);
    };
}
