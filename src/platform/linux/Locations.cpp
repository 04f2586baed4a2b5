#include "platform/Locations.h"

#include "platform/FolderCheck.h"


namespace platform
{
namespace
{
    juce::File home()
    {
        return juce::File::getSpecialLocation (juce::File::userHomeDirectory);
    }

    // The XDG base folders: the variable when it names an absolute path, else the default under home.
    juce::File xdgFolder (const char* variable, const char* fallback)
    {
        auto value = juce::SystemStats::getEnvironmentVariable (variable, {});

        if (value.startsWithChar ('/'))
            return juce::File (value);

        return home().getChildFile (fallback);
    }
}

juce::String word()                { return "linux"; }
juce::File systemVst3Folder()      { return juce::File (ZAV_SYSTEM_PLUGIN_FOLDER); }
juce::String systemPluginRootName() { return ZAV_SYSTEM_PLUGIN_FOLDER; }
juce::File systemAuFolder()        { return {}; }
juce::File userVst3Folder()        { return home().getChildFile (".vst3"); }
juce::String userPluginRootName()  { return "~/.vst3"; }
juce::File userAuFolder()          { return {}; }
juce::File userDataFolder()        { return xdgFolder ("XDG_CONFIG_HOME", ".config"); }
// Links copied as links and execute bits kept; files belong to whoever copies.
juce::String bundleCopyCommand()   { return "cp -RP"; }

juce::File privateTempFolder()
{
    // Under the user's cache folder rather than /tmp: large downloads do not
    // belong in a memory-backed runtime folder, and nobody else can enter it.
    const auto cache = xdgFolder ("XDG_CACHE_HOME", ".cache");
    const auto parent = cache.getChildFile ("REZ EVIRA");
    const auto folder = parent.getChildFile ("tmp");

    // A cache folder made here is the user's alone, whatever the umask.
    if (! cache.isDirectory() && ! (cache.getParentDirectory().createDirectory() && makePrivateFolder (cache)))
        return {};

    // Whoever could swap the folder, its parent or anything above could swap what root copies from it.
    if (! hasSafeAncestors (parent) || ! makePrivateFolder (parent) || ! makePrivateFolder (folder))
        return {};

    return folder;
}
}
