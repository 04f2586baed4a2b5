/*
 * Resolves typed paths and tests environment variables; an absolute path ignores the working
 * directory.
 */
#include "install/UserPath.h"

juce::File fileFromUserPath (const juce::String& path)
{
    return juce::File::getCurrentWorkingDirectory().getChildFile (path);
}

bool isEnvironmentSet (const char* name)
{
    return juce::SystemStats::getEnvironmentVariable (name, {}).isNotEmpty();
}
