// A plug-in that prints 64 MB to its standard output and as much to its
// error output while it loads, then loads.

#include <cstring>

#include <unistd.h>

namespace
{
    int factory = 0;
    char line[65536];

    void print (int fd)
    {
        for (int block = 0; block < 1024; ++block)
            for (size_t done = 0; done < sizeof (line);)
            {
                const auto n = ::write (fd, line + done, sizeof (line) - done);

                if (n <= 0)
                    return;

                done += (size_t) n;
            }
    }
}

extern "C" __attribute__ ((visibility ("default"))) void* GetPluginFactory()
{
    std::memset (line, 'x', sizeof (line));
    line[sizeof (line) - 1] = '\n';
    print (1);
    print (2);
    return &factory;
}
