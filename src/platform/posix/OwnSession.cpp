/*
 * Builds one posix_spawn call that starts a shell in a new session, with its descriptors, folder
 * and signals set before the script runs. startInBackground uses it with a one-line script that
 * leaves the program running and ends, so only the short-lived shell has to be waited for.
 */
#include "platform/posix/OwnSession.h"

#include "platform/posix/Descriptors.h"

#include <cerrno>
#include <csignal>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

namespace platform
{
bool startShellInOwnSession (const juce::String& script, const juce::StringArray& words, int input, pid_t& child)
{
    juce::StringArray args { "/bin/sh", "-c", script };
    args.addArray (words);

    std::vector<char*> argv;
    // These point into args, which must stay unchanged until the spawn.
    for (auto& a : args)
        argv.push_back (const_cast<char*> (a.toRawUTF8()));
    argv.push_back (nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init (&actions);
    posix_spawnattr_init (&attributes);

    if (input >= 0)
    {
        posix_spawn_file_actions_adddup2 (&actions, input, 0);
        posix_spawn_file_actions_addopen (&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen (&actions, 2, "/dev/null", O_WRONLY, 0);
    }

    // Added after the dup2, since file actions run in order and input must still be open for it.
    const auto closing = closeOtherDescriptors (actions);

    // Not in a folder that may be gone by the time the child needs it.
    posix_spawn_file_actions_addchdir_np (&actions, "/");

    // Blocked and ignored signals would otherwise carry over into the shell.
    sigset_t none, all;
    sigemptyset (&none);
    sigfillset (&all);
    posix_spawnattr_setsigmask (&attributes, &none);
    posix_spawnattr_setsigdefault (&attributes, &all);
    posix_spawnattr_setflags (&attributes, (short) (POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | closing));

    const auto spawned = ::posix_spawn (&child, "/bin/sh", &actions, &attributes, argv.data(), environ) == 0;

    posix_spawn_file_actions_destroy (&actions);
    posix_spawnattr_destroy (&attributes);
    return spawned;
}

bool startInBackground (const juce::String& program, const juce::String& argument)
{
    pid_t child = 0;

    // Passed as words and quoted, a path with spaces stays whole and is not parsed as script.
    if (! startShellInOwnSession ("\"$0\" \"$1\" &", { program, argument }, -1, child))
        return false;

    int status = 0;
    while (::waitpid (child, &status, 0) < 0 && errno == EINTR) {}

    return WIFEXITED (status) && WEXITSTATUS (status) == 0;
}
}
