#include "platform/Browser.h"

#include <cerrno>
#include <csignal>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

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
        // of this process's descriptors: the instance lock must end with the
        // process. posix_spawn, not fork: this process has threads, and a
        // forked copy of it may only make async-signal-safe calls.
        const std::string shell = "/bin/sh", dashC = "-c", script = "\"$0\" \"$1\" &";
        const std::string program = opener.toStdString(), argument = address.toStdString();
        char* const argv[] = { const_cast<char*> (shell.c_str()), const_cast<char*> (dashC.c_str()), const_cast<char*> (script.c_str()),
                               const_cast<char*> (program.c_str()), const_cast<char*> (argument.c_str()), nullptr };

        posix_spawn_file_actions_t actions;
        posix_spawnattr_t attributes;
        posix_spawn_file_actions_init (&actions);
        posix_spawnattr_init (&attributes);
        posix_spawn_file_actions_addclosefrom_np (&actions, 3);

        sigset_t none, all;
        sigemptyset (&none);
        sigfillset (&all);
        posix_spawnattr_setsigmask (&attributes, &none);
        posix_spawnattr_setsigdefault (&attributes, &all);
        posix_spawnattr_setflags (&attributes, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

        pid_t child = 0;
        const auto spawned = ::posix_spawn (&child, shell.c_str(), &actions, &attributes, argv, environ) == 0;
        posix_spawn_file_actions_destroy (&actions);
        posix_spawnattr_destroy (&attributes);

        if (! spawned)
            return false;

        int status = 0;
        while (::waitpid (child, &status, 0) < 0 && errno == EINTR) {}

        return WIFEXITED (status) && WEXITSTATUS (status) == 0;
    }
}
