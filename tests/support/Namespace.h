#pragma once

#include <juce_core/juce_core.h>

namespace test
{
    /** True when the tests may make private mount namespaces (root and unshare). */
    bool canUseMountNamespace();

    /** Words that run a shell script as root in a private mount namespace, so
        that it may mount a small tmpfs or bind a file over a system one without
        anyone else seeing it; the mounts go when the script ends. The script
        gets `value` as $0, and the command that follows these words as "$@". */
    juce::StringArray inMountNamespace (const juce::String& script, const juce::String& value);
}
