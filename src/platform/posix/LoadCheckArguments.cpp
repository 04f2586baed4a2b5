#include "platform/posix/LoadCheckArguments.h"

#include <cstdio>
#include <cstring>

bool loadCheckArguments (int argc, char** argv, int& status)
{
    const char* usage = "Usage: zav-load-check BINARY\n"
                        "Opens the plug-in binary BINARY once, as a host would, and prints \"loaded\" or why not.\n";

    if (argc == 2 && (std::strcmp (argv[1], "--help") == 0 || std::strcmp (argv[1], "-h") == 0))
    {
        std::fputs (usage, stdout);
        status = 0;
        return false;
    }

    // The application always names a binary by its absolute path, so an option is never one.
    if (argc == 2 && argv[1][0] == '-')
    {
        std::fprintf (stderr, "zav-load-check has no option %s.\n%s", argv[1], usage);
        status = 2;
        return false;
    }

    if (argc != 2)
    {
        std::fputs (usage, stderr);
        status = 2;
        return false;
    }

    // A bare name would be looked up where the system keeps its libraries.
    if (argv[1][0] != '/')
    {
        std::fprintf (stderr, "zav-load-check takes the binary's absolute path, not %s.\n", argv[1]);
        status = 2;
        return false;
    }

    return true;
}
