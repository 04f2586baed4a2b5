#include "platform/AppBundle.h"

#include "platform/Locations.h"
#include "platform/mac/BundleLocation.h"
#include "platform/mac/DiskImage.h"
#include "platform/posix/Descriptors.h"
#include "platform/posix/OwnSession.h"

#include <mach-o/dyld.h>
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

juce::String appChangeRefusedSentence (const juce::File& app)
{
    return mac::appManagementSentence (app);
}

bool isReplaceableLocation (const juce::File& bundle)
{
    // Nor one inside the private temporary folder, where update images are opened.
    const auto temp = privateTempFolder();
    return mac::isReplaceablePath (bundle.getFullPathName()) && bundle.isDirectory()
        && (temp == juce::File() || ! (bundle == temp || bundle.isAChildOf (temp)));
}

juce::String updateImageExtension()
{
    return ".dmg";
}

bool attachImage (const juce::File& image, const juce::File& mountPoint, const ArchiveUnpacker&, juce::String& output)
{
    // A disk image is opened by hdiutil itself; the unpacker is for archives.
    if (mountPoint.exists() || ! mountPoint.createDirectory())
    {
        output = "no fresh folder to open it in";
        return false;
    }

    if (mac::attachImage (mac::systemTools(), image, mountPoint, output))
        return true;

    mountPoint.deleteFile();
    return false;
}

void detachImage (const juce::File& mountPoint)
{
    if (! mountPoint.exists())
        return;

    juce::String ignored;
    mac::detachImage (mac::systemTools(), mountPoint, ignored);

    // The folder it was opened at goes too, once empty: one still mounted or holding anything stays.
    mountPoint.deleteFile();
}

bool restartWhenGone (const juce::File& bundle)
{
    if (start().bundle == juce::File() || ! bundle.isDirectory())
        return false;

    int ends[2];
    if (! openPipe (ends))
        return false;

    // The opener reads the pipe until every write end is closed: only this
    // process holds one (close-on-exec keeps it from any child), so the read
    // ends exactly when this process has ended, whatever its id becomes.
    pid_t child = 0;
    const auto spawned = startShellInOwnSession (mac::restartScript (120), mac::restartWords (mac::systemTools(), bundle), ends[0], child);
    ::close (ends[0]);

    // The write end stays open, on purpose, for the rest of this process's life.
    if (! spawned)
        ::close (ends[1]);

    return spawned;
}
}
