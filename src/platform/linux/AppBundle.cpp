#include "platform/AppBundle.h"

#include "platform/Locations.h"
#include "platform/Subprocess.h"

#include <fcntl.h>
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
            // The kernel's own record of what runs, never argv[0] or the working folder.
            executable = juce::File ("/proc/self/exe").getLinkedTarget();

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

    void makeWritable (const juce::File& folder)
    {
        runProcess ({ "chmod", "-R", "u+w", folder.getFullPathName() });
    }
}

juce::File runningBundle()
{
    return start().bundle;
}

juce::String programInBundle()
{
    const auto& s = start();
    return s.bundle == juce::File() ? juce::String ("zuviver") : s.executable.getRelativePathFrom (s.bundle);
}

bool isReplaceableLocation (const juce::File& bundle)
{
    const auto temp = privateTempFolder();
    return bundle.getFileName().endsWithIgnoreCase (".app") && bundle.isDirectory()
        && (temp == juce::File() || ! (bundle == temp || bundle.isAChildOf (temp)));
}

juce::String updateImageExtension()
{
    return ".zip";
}

bool attachImage (const juce::File& image, const juce::File& mountPoint, const ArchiveUnpacker& unpack, juce::String& output)
{
    if (mountPoint.exists() || ! mountPoint.createDirectory())
    {
        output = "no fresh folder to open it in";
        return false;
    }

    // Checked by the caller as installer archives are, then made read-only like a mounted image.
    if (! unpack (image, mountPoint, output))
        return false;

    // JUCE reads a file that is no archive at all as an empty one.
    if (mountPoint.getNumberOfChildFiles (juce::File::findFilesAndDirectories) == 0)
    {
        output = "it is no archive, or an empty one";
        return false;
    }

    if (! runProcess ({ "chmod", "-R", "a-w", mountPoint.getFullPathName() }).succeeded())
    {
        output = "it could not be made read-only";
        return false;
    }

    return true;
}

void detachImage (const juce::File& mountPoint)
{
    if (! mountPoint.exists())
        return;

    makeWritable (mountPoint);
    mountPoint.deleteRecursively();
}

bool restartWhenGone (const juce::File& bundle)
{
    const auto& s = start();

    if (s.bundle == juce::File())
        return false;

    const auto program = bundle.getChildFile (programInBundle());

    if (! program.existsAsFile() || ::access (program.getFullPathName().toRawUTF8(), X_OK) != 0)
        return false;

    int ends[2];
    if (::pipe2 (ends, O_CLOEXEC) != 0)
        return false;

    // The helper reads the pipe until every write end is closed: only this
    // process holds one (close-on-exec keeps it from any child), so the read
    // ends exactly when this process has ended, whatever its id becomes.
    const juce::String script = "timeout 120 cat > /dev/null && exec \"$0\"";
    const juce::StringArray args { "/bin/sh", "-c", script, program.getFullPathName() };
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back (const_cast<char*> (a.toRawUTF8()));
    argv.push_back (nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init (&actions);
    posix_spawnattr_init (&attributes);

    posix_spawn_file_actions_adddup2 (&actions, ends[0], 0);
    posix_spawn_file_actions_addopen (&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen (&actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addclosefrom_np (&actions, 3);

    // Not in a folder of the old application, which may be gone by then.
    posix_spawn_file_actions_addchdir_np (&actions, "/");

    sigset_t none, all;
    sigemptyset (&none);
    sigfillset (&all);
    posix_spawnattr_setsigmask (&attributes, &none);
    posix_spawnattr_setsigdefault (&attributes, &all);
    posix_spawnattr_setflags (&attributes, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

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
