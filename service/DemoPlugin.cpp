// The binary of the demo releases: the smallest shared object a host loads,
// whose VST3 entry point answers with a (placeholder) factory.

namespace
{
    int factory = 0;
}

extern "C" __attribute__ ((visibility ("default"))) void* GetPluginFactory()
{
    return &factory;
}
