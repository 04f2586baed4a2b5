#pragma once

#include "platform/Subprocess.h"

#include <juce_core/juce_core.h>

namespace test
{
    /** One run of the real application binary. */
    struct AppRun
    {
        /** Environment for the child: "NAME=value" sets, "NAME" alone removes. */
        juce::StringArray environment;

        /** Words placed before the binary, such as a command that runs it as another user. */
        juce::StringArray prefix;

        platform::ProcessResult run (const juce::StringArray& args) const;
    };

    juce::File appBinary();
}
