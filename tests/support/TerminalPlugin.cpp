// A plug-in that reaches for a terminal while it loads, as a hostile one
// would to push a command into a root shell: it writes into the file that
// ZAV_TEST_PLUGIN_REPORT names its process's controlling terminal (the
// tty_nr of /proc/self/stat, 0 for none), whether /dev/tty opened, and
// whether TIOCSTI pushed a byte into any terminal it holds. Then it loads.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace
{
    int factory = 0;

    long controllingTerminal()
    {
        char stat[1024] = {};
        const int fd = ::open ("/proc/self/stat", O_RDONLY | O_CLOEXEC);
        const auto n = fd >= 0 ? ::read (fd, stat, sizeof (stat) - 1) : -1;

        if (fd >= 0)
            ::close (fd);

        // After the name in parentheses: state, ppid, pgrp, session, tty_nr.
        const char* end = n > 0 ? std::strrchr (stat, ')') : nullptr;
        char state = 0;
        long ppid = 0, group = 0, session = 0, tty = -1;
        return end != nullptr && std::sscanf (end + 1, " %c %ld %ld %ld %ld", &state, &ppid, &group, &session, &tty) == 5 ? tty : -1;
    }
}

extern "C" __attribute__ ((visibility ("default"))) void* GetPluginFactory()
{
    const int tty = ::open ("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    const char key = ' ';
    bool pushed = false;

    for (const int fd : { tty, 0, 1, 2 })
        if (fd >= 0 && ::ioctl (fd, TIOCSTI, &key) == 0)
            pushed = true;

    if (const char* report = std::getenv ("ZAV_TEST_PLUGIN_REPORT"))
        if (FILE* out = std::fopen (report, "w"))
        {
            std::fprintf (out, "controlling terminal %ld\n/dev/tty %s\nTIOCSTI %s\n", controllingTerminal(),
                          tty >= 0 ? "opened" : "refused", pushed ? "pushed" : "refused");
            std::fclose (out);
        }

    return &factory;
}
