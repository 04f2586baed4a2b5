#include "platform/AppBundle.h"

#include "platform/Locations.h"
#include "platform/Subprocess.h"
#include "platform/posix/OwnSession.h"

#include <fcntl.h>
#include <unistd.h>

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

juce::String appChangeRefusedSentence (const juce::File& app)
{
    // Write access was there: an attribute or a security module refused.
    return "The system didn't let REZ EVIRA Zuviver replace the app in " + app.getParentDirectory().getFullPathName() + ".";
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
    pid_t child = 0;
    const auto spawned = startShellInOwnSession ("timeout 120 cat > /dev/null && exec \"$0\"", { program.getFullPathName() }, ends[0], child);
    ::close (ends[0]);

    // The write end stays open, on purpose, for the rest of this process's life.
    if (! spawned)
        ::close (ends[1]);

    return spawned;
}
}
