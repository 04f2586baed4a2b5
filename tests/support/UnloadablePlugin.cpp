// A plug-in binary for this machine that does not load: it needs a symbol
// nothing provides, as a binary built against a missing library would.

extern "C" void zavSymbolNobodyProvides();

namespace
{
    int factory = 0;
}

extern "C" __attribute__ ((visibility ("default"))) void* GetPluginFactory()
{
    zavSymbolNobodyProvides();
    return &factory;
}
