#include "platform/Locations.h"

#include "platform/FolderCheck.h"
#include "platform/mac/MacFolders.h"

namespace platform
{
namespace
{
    mac::Folders folders()
    {
        return mac::foldersFor (juce::File::getSpecialLocation (juce::File::userHomeDirectory));
    }
}

juce::String word()                 { return mac::releaseWord(); }
juce::File systemVst3Folder()       { return folders().systemVst3; }
juce::String systemPluginRootName() { return "/Library"; }
juce::File systemAuFolder()         { return folders().systemAu; }
juce::File userVst3Folder()         { return folders().userVst3; }
juce::String userPluginRootName()   { return mac::userPluginRoot(); }
juce::File userAuFolder()           { return folders().userAu; }
juce::File userDataFolder()         { return folders().userData; }
// Links kept as links, execute bits kept; files belong to whoever copies.
juce::String bundleCopyCommand()    { return "cp -RP"; }

juce::File privateTempFolder()
{
    const auto f = folders();

    // Whoever could swap the folder, its parent or anything above could swap what root copies from it.
    if (! f.tempParent.getParentDirectory().createDirectory() || ! hasSafeAncestors (f.tempParent)
        || ! makePrivateFolder (f.tempParent) || ! makePrivateFolder (f.temp))
        return {};

    return f.temp;
}
}
