// A plug-in that leaves a process behind: while it loads it starts a
// grandchild that leaves its process group and session (setsid) and sleeps
// for ever, holding every descriptor it was given, and writes that
// grandchild's process id (as the machine's /proc names it, whatever process
// namespace it runs in) into the file ZAV_TEST_PLUGIN_REPORT names. With
// ZAV_TEST_PLUGIN_STOPS_CHECK set it then kills the process that started it,
// found through /proc as a plug-in could; with ZAV_TEST_PLUGIN_HANGS set it
// never finishes loading.

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <sys/wait.h>
#include <unistd.h>

namespace
{
    int factory = 0;

    // /proc/self as the machine's /proc resolves it: its own id there.
    int machineProcessId()
    {
        char link[32] = {};
        return ::readlink ("/proc/self", link, sizeof (link) - 1) > 0 ? std::atoi (link) : -1;
    }

    // Its parent as the machine's /proc names it: field 4 of /proc/self/stat.
    int machineParentId()
    {
        char stat[512] = {};
        FILE* in = std::fopen ("/proc/self/stat", "r");
        const auto n = in != nullptr ? std::fread (stat, 1, sizeof (stat) - 1, in) : 0;

        if (in != nullptr)
            std::fclose (in);

        const char* name = n > 0 ? std::strrchr (stat, ')') : nullptr;
        char state = 0;
        int parent = -1;
        return name != nullptr && std::sscanf (name + 1, " %c %d", &state, &parent) == 2 ? parent : -1;
    }
}

extern "C" __attribute__ ((visibility ("default"))) void* GetPluginFactory()
{
    int started[2];

    if (::pipe (started) != 0)
        return nullptr;

    const pid_t child = ::fork();

    if (child == 0)
    {
        ::close (started[0]);

        if (::fork() == 0)
        {
            ::setsid();

            if (const char* report = std::getenv ("ZAV_TEST_PLUGIN_REPORT"))
                if (FILE* out = std::fopen (report, "w"))
                {
                    std::fprintf (out, "%d\n", machineProcessId());
                    std::fclose (out);
                }

            ::close (started[1]);

            for (;;)
                ::pause();
        }

        ::_exit (0);
    }

    ::close (started[1]);

    if (child > 0)
        ::waitpid (child, nullptr, 0);

    // The pipe ends once the grandchild has written its id.
    char byte = 0;
    while (::read (started[0], &byte, 1) > 0) {}
    ::close (started[0]);

    if (std::getenv ("ZAV_TEST_PLUGIN_STOPS_CHECK") != nullptr && machineParentId() > 1)
        ::kill (machineParentId(), SIGKILL);

    if (std::getenv ("ZAV_TEST_PLUGIN_HANGS") != nullptr)
        for (;;)
            ::pause();

    return &factory;
}
