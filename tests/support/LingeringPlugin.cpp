// A plug-in that leaves a process behind: while it loads it starts a
// grandchild that leaves its process group and session (setsid) and sleeps
// for ever, holding every descriptor it was given, and writes that
// grandchild's process id into the file ZAV_TEST_PLUGIN_REPORT names. With
// ZAV_TEST_PLUGIN_HANGS set it then never finishes loading.

#include <cstdio>
#include <cstdlib>

#include <sys/wait.h>
#include <unistd.h>

namespace
{
    int factory = 0;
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
                    std::fprintf (out, "%d\n", (int) ::getpid());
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

    if (std::getenv ("ZAV_TEST_PLUGIN_HANGS") != nullptr)
        for (;;)
            ::pause();

    return &factory;
}
