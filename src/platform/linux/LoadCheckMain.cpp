// zav-load-check: opens one plug-in binary the way a host would and asks it
// for its factory, so that a plug-in which cannot load on this computer is
// found before the user's DAW meets it. Runs as the user, in a process of its
// own (a crash or a hang here harms nothing). Started by root, it first gives
// up root for the user who asked through sudo or pkexec, or else for nobody:
// a plug-in's code never runs with every right on the machine. Its last line
// is "loaded", or why not.
//   zav-load-check BINARY

#include "platform/posix/GiveUpRoot.h"
#include "platform/posix/LoadCheckArguments.h"

#include <dlfcn.h>

#include <cstdio>
#include <string>

namespace
{
    using ModuleEntry = bool (*) (void*);
    using GetPluginFactory = void* (*)();

    // dlerror's text starts with the binary's path, which the user knows already.
    std::string withoutPath (const char* message, const std::string& path)
    {
        std::string text = message != nullptr ? message : "it could not be opened";
        const auto prefix = path + ": ";
        return text.compare (0, prefix.size(), prefix) == 0 ? text.substr (prefix.size()) : text;
    }
}

int main (int argc, char** argv)
{
    if (int status = 0; ! loadCheckArguments (argc, argv, status))
        return status;

    const std::string path = argv[1];

    if (! giveUpRoot())
    {
        std::printf ("it was not opened, because the check could not give up administrator rights\n");
        return 1;
    }

    void* module = ::dlopen (path.c_str(), RTLD_NOW | RTLD_LOCAL);

    if (module == nullptr)
    {
        std::printf ("%s\n", withoutPath (::dlerror(), path).c_str());
        return 1;
    }

    // A module that asks for its entry call gets it before its factory, as hosts do.
    if (auto entry = reinterpret_cast<ModuleEntry> (::dlsym (module, "ModuleEntry")))
        if (! entry (module))
        {
            std::printf ("its module entry failed\n");
            return 1;
        }

    auto factory = reinterpret_cast<GetPluginFactory> (::dlsym (module, "GetPluginFactory"));

    if (factory == nullptr)
    {
        std::printf ("it has no entry point GetPluginFactory\n");
        return 1;
    }

    if (factory() == nullptr)
    {
        std::printf ("its entry point GetPluginFactory gave no factory\n");
        return 1;
    }

    // Said, not only exited with 0: a plug-in may end the process itself while it loads.
    std::printf ("loaded\n");
    std::fflush (stdout);
    return 0;
}
