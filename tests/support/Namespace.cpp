/*
 * Tries out and builds the unshare command line for tests that need mounts of their own.
 */
#include "support/Namespace.h"

#include "platform/Subprocess.h"

#include <unistd.h>

namespace test
{
bool canUseMountNamespace()
{
    if (::geteuid() != 0 || ! juce::File ("/usr/bin/unshare").existsAsFile())
        return false;

    // Being root isn't enough, as a container may still forbid new namespaces, so a harmless trial
    // run decides.
    return platform::runProcess ({ "unshare", "--mount", "--propagation", "private", "/bin/true" }).succeeded();
}

juce::StringArray inMountNamespace (const juce::String& script, const juce::String& value)
{
    return { "unshare", "--mount", "--propagation", "private", "/bin/sh", "-c", script, value };
}
}
