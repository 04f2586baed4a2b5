#include "platform/AppBundle.h"

#include "platform/mac/BundleLocation.h"
#include "platform/mac/DiskImage.h"

#include <mach-o/dyld.h>
#include <spawn.h>
#include <unistd.h>

extern char** environ;

namespace platform
{
namespace
{
    struct Start
    {
        juce::File executable, bundle;

        Start()
        {
            char path[4096];
            uint32_t size = sizeof (path);

            if (_NSGetExecutablePath (path, &size) == 0)
                executable = juce::File (juce::String::fromUTF8 (path)).getLinkedTarget();

            for (auto folder = executable.getParentDirectory(); ! folder.isRoot(); folder = folder.getParentDirectory())
                if (folder.getFileName().endsWithIgnoreCase (".app"))
                {
                    bundle = folder;
                    break;
                }
        }
    };

    const Start& start()
    {
        static const Start s;
        return s;
    }
}

juce::File runningBundle()
{
    return start().bundle;
}

juce::String programInBundle()
{
    const auto& s = start();
    return s.bundle == juce::File() ? juce::String ("Contents/MacOS/REZ EVIRA Zuviver") : s.executable.getRelativePathFrom (s.bundle);
}

bool isReplaceableLocation (const juce::File& bundle)
{
    return mac::isReplaceablePath (bundle.getFullPathName()) && bundle.isDirectory();
}

juce::String updateImageExtension()
{
    return ".dmg";
}

bool attachImage (const juce::File& image, const juce::File& mountPoint, const ArchiveUnpacker&, juce::String& output)
{
    // A mount left by an interrupted earlier attempt goes first.
    juce::String ignored;
    mac::detachImage (mac::systemTools(), mountPoint, ignored);

    if (! mountPoint.createDirectory())
    {
        output = "no folder to open it in";
        return false;
    }

    return mac::attachImage (mac::systemTools(), image, mountPoint, output);
}

void detachImage (const juce::File& mountPoint)
{
    juce::String ignored;
    mac::detachImage (mac::systemTools(), mountPoint, ignored);
}

bool restartWhenGone (const juce::File& bundle)
{
    if (start().bundle == juce::File() || ! bundle.isDirectory())
        return false;

    int ends[2];
    if (::pipe (ends) != 0)
        return false;

    // The opener reads the pipe until every write end is closed: only this
    // process holds one, so the read ends exactly when this process has ended.
    const auto command = mac::restartCommand (mac::systemTools(), bundle);
    std::vector<char*> argv;
    for (auto& a : command)
        argv.push_back (const_cast<char*> (a.toRawUTF8()));
    argv.push_back (nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init (&actions);
    posix_spawnattr_init (&attributes);

    // Every other descriptor closes in the child (CLOEXEC_DEFAULT), the write end included.
    posix_spawn_file_actions_adddup2 (&actions, ends[0], 0);
    posix_spawn_file_actions_addopen (&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen (&actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addchdir_np (&actions, "/");

    sigset_t none, all;
    sigemptyset (&none);
    sigfillset (&all);
    posix_spawnattr_setsigmask (&attributes, &none);
    posix_spawnattr_setsigdefault (&attributes, &all);
    posix_spawnattr_setflags (&attributes, POSIX_SPAWN_SETSID | POSIX_SPAWN_CLOEXEC_DEFAULT
                                               | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    pid_t child = 0;
    const auto spawned = posix_spawn (&child, "/bin/sh", &actions, &attributes, argv.data(), environ) == 0;

    posix_spawn_file_actions_destroy (&actions);
    posix_spawnattr_destroy (&attributes);
    ::close (ends[0]);

    // The write end stays open, on purpose, for the rest of this process's life.
    if (! spawned)
        ::close (ends[1]);

    return spawned;
}
}
