// A plug-in that loads, but whose static destructor aborts the process it
// was loaded into once that process ends the ordinary way (exit, or a return
// from main).

#include <cstdlib>

namespace
{
    int factory = 0;

    struct AbortsAtExit
    {
        ~AbortsAtExit() { std::abort(); }
    } abortsAtExit;
}

extern "C" __attribute__ ((visibility ("default"))) void* GetPluginFactory()
{
    return &factory;
}
