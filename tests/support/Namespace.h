#pragma once

#include "platform/Subprocess.h"

#include <juce_core/juce_core.h>

namespace test
{
    /** True when the tests may make private mount namespaces (root and unshare). */
    bool canUseMountNamespace();

    /** Runs a shell script as root in a private mount namespace, so that it may
        mount a small tmpfs or bind a folder over a system one without anyone
        else seeing it; the mounts go when the script ends. `args` become $1,
        $2, … of the script. */
    platform::ProcessResult runInMountNamespace (const juce::String& script, const juce::StringArray& args = {});
}
