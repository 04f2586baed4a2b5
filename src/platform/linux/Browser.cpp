#include "platform/Browser.h"

#include <cerrno>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace platform
{
    bool openInBrowser (const juce::String& address)
    {
        // Looked up before the fork: between fork and exec only
        // async-signal-safe calls are allowed in a process with threads.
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

        const std::string program = opener.toStdString();
        const std::string argument = address.toStdString();
        char* const argv[] = { const_cast<char*> (program.c_str()), const_cast<char*> (argument.c_str()), nullptr };

        // The opener runs in a grandchild in a session of its own, adopted by
        // init once the child has ended, so nothing is left for this process
        // to reap, and it outlives the application. It keeps none of this
        // process's descriptors: the instance lock must end with the process.
        const auto child = ::fork();

        if (child < 0)
            return false;

        if (child == 0)
        {
            const auto grandchild = ::fork();

            if (grandchild == 0)
            {
                ::setsid();
                ::close_range (3, ~0u, 0);
                ::execve (argv[0], argv, environ);
                ::_exit (127);
            }

            ::_exit (grandchild < 0 ? 1 : 0);
        }

        int status = 0;
        while (::waitpid (child, &status, 0) < 0 && errno == EINTR) {}

        return WIFEXITED (status) && WEXITSTATUS (status) == 0;
    }
}
