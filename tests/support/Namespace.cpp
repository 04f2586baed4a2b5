#include "support/Namespace.h"

#include <unistd.h>

namespace test
{
bool canUseMountNamespace()
{
    if (::geteuid() != 0 || ! juce::File ("/usr/bin/unshare").existsAsFile())
        return false;

    return platform::runProcess ({ "unshare", "--mount", "--propagation", "private", "/bin/true" }).succeeded();
}

platform::ProcessResult runInMountNamespace (const juce::String& script, const juce::StringArray& args)
{
    juce::StringArray command { "unshare", "--mount", "--propagation", "private", "/bin/sh", "-c", script, "zav-namespace" };
    command.addArray (args);
    return platform::runProcess (command);
}
}
