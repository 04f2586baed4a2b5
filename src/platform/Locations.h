#pragma once

#include <juce_core/juce_core.h>

// Where this operating system keeps plug-ins, per-user data and private
// temporary files, and the shell pieces that differ between systems. One
// implementation per system sits in the folder named after it.
namespace platform
{
    /** The word the maker's service files this system's releases under. */
    juce::String word();

    /** The system-wide VST3 folder, writable by the administrator only. */
    juce::File systemVst3Folder();

    /** The system folder that the administrator password is asked for, as
        the sentence for a refused password names it. */
    juce::String systemPluginRootName();

    /** The system-wide Audio Unit folder; an invalid File where the system has no Audio Units. */
    juce::File systemAuFolder();

    /** The per-user VST3 folder that older installs used. */
    juce::File userVst3Folder();

    /** The per-user folder of older installs as a card names it to the user. */
    juce::String userPluginRootName();

    /** The per-user Audio Unit folder; an invalid File where the system has no Audio Units. */
    juce::File userAuFolder();

    /** The per-user folder that applications keep their data in. */
    juce::File userDataFolder();

    /** A folder that only the current user can enter, created on demand, for
        downloads and unpacked archives; never a shared, predictable path.
        It and the folder holding it are checked to be the user's own real
        folders that nobody else may write to, and no other user may change
        the folders above them. An invalid File when no such folder can be
        made. */
    juce::File privateTempFolder();

    /** The command that copies a bundle folder whole, links kept as links and
        execute bits kept; the copy belongs to the user who runs it. */
    juce::String bundleCopyCommand();
}
