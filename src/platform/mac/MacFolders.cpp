#include "platform/mac/MacFolders.h"

namespace platform::mac
{
Folders foldersFor (const juce::File& home)
{
    const auto library = home.getChildFile ("Library");
    const juce::File system (systemPluginRoot());

    Folders f;
    f.systemVst3 = system.getChildFile ("VST3");
    f.systemAu = system.getChildFile ("Components");
    f.userVst3 = library.getChildFile ("Audio/Plug-Ins/VST3");
    f.userAu = library.getChildFile ("Audio/Plug-Ins/Components");
    f.userData = library.getChildFile ("Application Support");
    // Under the user's own caches rather than the shared temporary folder, so
    // that nobody else can swap what the administrator's script copies from.
    f.tempParent = library.getChildFile ("Caches/REZ EVIRA");
    f.temp = f.tempParent.getChildFile ("tmp");
    return f;
}
}
