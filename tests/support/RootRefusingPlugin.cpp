// A plug-in binary that gives no factory when it is opened as root, so that a
// load check which runs plug-in code as root shows up as "will not load".

#include <unistd.h>

namespace
{
    int factory = 0;
}

extern "C" __attribute__ ((visibility ("default"))) void* GetPluginFactory()
{
    return (::getuid() == 0 || ::geteuid() == 0) ? nullptr : &factory;
}
