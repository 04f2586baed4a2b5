// zav-load-check (macOS): opens one plug-in bundle the way a host does,
// through CFBundle, and asks it for its factory, so that a plug-in which
// cannot load on this computer is found before the user's DAW meets it. Runs
// as the user, in a process of its own (a crash or a hang here harms
// nothing); started by root, it first gives root up. It answers
// (LoadCheckAnswer.h) with its last line, "loaded" or why not, and ends there.
//   zav-load-check BINARY      (the binary in the bundle's Contents/MacOS)

#include "platform/posix/GiveUpRoot.h"
#include "platform/posix/LoadCheckAnswer.h"
#include "platform/posix/LoadCheckArguments.h"

#include <CoreFoundation/CoreFoundation.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

namespace
{
    using BundleEntry = bool (*) (CFBundleRef);
    using GetPluginFactory = void* (*)();

    std::string utf8 (CFStringRef text)
    {
        if (text == nullptr)
            return {};

        const auto size = CFStringGetMaximumSizeForEncoding (CFStringGetLength (text), kCFStringEncodingUTF8) + 1;
        std::string out ((size_t) size, '\0');

        if (! CFStringGetCString (text, out.data(), size, kCFStringEncodingUTF8))
            return {};

        out.resize (std::strlen (out.c_str()));
        return out;
    }

    std::string realPath (const std::string& path)
    {
        char resolved[PATH_MAX];
        return ::realpath (path.c_str(), resolved) != nullptr ? std::string (resolved) : std::string();
    }

    // The file CFBundle loads for the bundle, as a real path.
    std::string executableOf (CFBundleRef bundle)
    {
        CFURLRef url = CFBundleCopyExecutableURL (bundle);
        char path[PATH_MAX];
        const bool got = url != nullptr && CFURLGetFileSystemRepresentation (url, true, reinterpret_cast<UInt8*> (path), sizeof (path));

        if (url != nullptr)
            CFRelease (url);

        return got ? realPath (path) : std::string();
    }
}

int main (int argc, char** argv)
{
    if (int status = 0; ! loadCheckArguments (argc, argv, status))
        return status;

    const int channel = takeAnswerChannel();

    if (channel < 0)
        return (int) LoadCheckStatus::notChecked;

    const auto notLoaded = LoadCheckStatus::notLoaded;

    if (! giveUpRoot())
        answer (channel, "the check could not give up administrator rights", LoadCheckStatus::notChecked);

    // A binary the checking user may not read may still load for the user who runs the host.
    if (const int fd = ::open (argv[1], O_RDONLY | O_CLOEXEC); fd >= 0)
        ::close (fd);
    else if (errno == EACCES || errno == EPERM)
        answer (channel, "the checking user may not read it", LoadCheckStatus::notChecked);

    // BUNDLE/Contents/MacOS/NAME: the bundle lies three levels up.
    std::string bundlePath = argv[1];

    for (int level = 0; level < 3; ++level)
    {
        const auto slash = bundlePath.rfind ('/');

        if (slash == std::string::npos || slash == 0)
            answer (channel, "it does not lie in a bundle's Contents/MacOS folder", notLoaded);

        bundlePath.erase (slash);
    }

    CFURLRef url = CFURLCreateFromFileSystemRepresentation (nullptr, reinterpret_cast<const UInt8*> (bundlePath.c_str()),
                                                            (CFIndex) bundlePath.size(), true);
    CFBundleRef bundle = url != nullptr ? CFBundleCreate (nullptr, url) : nullptr;

    if (url != nullptr)
        CFRelease (url);

    if (bundle == nullptr)
        answer (channel, "it lies in no bundle that macOS can open", notLoaded);

    // The binary that was checked is the one a host will load, not another that Info.plist names.
    if (executableOf (bundle) != realPath (argv[1]))
        answer (channel, "its bundle names another binary to load", notLoaded);

    CFErrorRef error = nullptr;

    if (! CFBundleLoadExecutableAndReturnError (bundle, &error))
    {
        CFStringRef description = error != nullptr ? CFErrorCopyDescription (error) : nullptr;
        const auto why = utf8 (description);

        if (description != nullptr)
            CFRelease (description);

        answer (channel, why.empty() ? "it could not be opened" : why, notLoaded);
    }

    // A module that asks for its entry call gets it before its factory, as hosts do.
    if (auto entry = reinterpret_cast<BundleEntry> (CFBundleGetFunctionPointerForName (bundle, CFSTR ("bundleEntry"))))
        if (! entry (bundle))
            answer (channel, "its bundle entry failed", notLoaded);

    auto factory = reinterpret_cast<GetPluginFactory> (CFBundleGetFunctionPointerForName (bundle, CFSTR ("GetPluginFactory")));

    if (factory == nullptr)
        answer (channel, "it has no entry point GetPluginFactory", notLoaded);

    if (factory() == nullptr)
        answer (channel, "its entry point GetPluginFactory gave no factory", notLoaded);

    // Said, not only exited with 0: a plug-in may end the process itself while it loads.
    answer (channel, "loaded", LoadCheckStatus::loaded);
}
