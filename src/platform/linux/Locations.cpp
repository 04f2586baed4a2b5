#include "platform/Locations.h"

#include <sys/stat.h>
#include <unistd.h>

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
juce::File systemVst3Folder()      { return juce::File ("/usr/local/lib/vst3"); }
juce::File systemAuFolder()        { return {}; }
juce::File userVst3Folder()        { return home().getChildFile (".vst3"); }
juce::File userAuFolder()          { return {}; }
juce::File userDataFolder()        { return xdgFolder ("XDG_CONFIG_HOME", ".config"); }
juce::String bundleCopyCommand()   { return "cp -a"; }
juce::String adminOwner()          { return "root:root"; }
juce::String pluginRescanCommand() { return "true"; }

juce::File privateTempFolder()
{
    // Under the user's cache folder rather than /tmp: large downloads do not
    // belong in a memory-backed runtime folder, and nobody else can enter it.
    auto folder = xdgFolder ("XDG_CACHE_HOME", ".cache").getChildFile ("REZ EVIRA").getChildFile ("tmp");

    if (! folder.createDirectory())
        return {};

    const auto path = folder.getFullPathName().toStdString();
    struct stat info {};

    if (::lstat (path.c_str(), &info) != 0 || ! S_ISDIR (info.st_mode) || info.st_uid != ::geteuid())
        return {};

    if ((info.st_mode & 0777) != 0700 && ::chmod (path.c_str(), 0700) != 0)
        return {};

    return folder;
}
}
