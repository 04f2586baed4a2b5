#include "platform/Browser.h"

#include "platform/posix/OwnSession.h"

#include <unistd.h>

namespace platform
{
    bool openInBrowser (const juce::String& address)
    {
        // Looked up here, so that a missing opener is reported.
        juce::String opener;

        for (const auto& folder : juce::StringArray::fromTokens (juce::SystemStats::getEnvironmentVariable ("PATH", "/usr/bin:/bin"), ":", {}))
        {
            const auto candidate = juce::File::isAbsolutePath (folder) ? juce::File (folder).getChildFile ("xdg-open") : juce::File();

            if (candidate.existsAsFile() && ::access (candidate.getFullPathName().toRawUTF8(), X_OK) == 0)
            {
                opener = candidate.getFullPathName();
                break;
            }
        }

        if (opener.isEmpty())
            return false;

        // A shell in a session of its own starts the opener in the background
        // and ends at once: the opener is adopted by init, nothing is left for
        // this process to reap, and it outlives the application. It keeps none
        // of this process's descriptors: the instance lock must end with the process.
        return startInBackground (opener, address);
    }
}
