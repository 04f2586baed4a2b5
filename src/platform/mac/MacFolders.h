#pragma once

#include <juce_core/juce_core.h>

// Where macOS keeps plug-ins and per-user data, worked out from a home folder.
namespace platform::mac
{
    struct Folders
    {
        juce::File systemVst3, systemAu;   // shared by every user, the administrator's
        juce::File userVst3, userAu;       // the user's own, left by older installs
        juce::File userData;               // Application Support
        juce::File tempParent, temp;       // the private temporary folder and the one holding it
    };

    Folders foldersFor (const juce::File& home);

    /** The folder that the administrator password is asked for. */
    inline juce::String systemPluginRoot() { return "/Library/Audio/Plug-Ins"; }

    /** The per-user folder of older installs as the user reads it. */
    inline juce::String userPluginRoot() { return "~/Library/Audio/Plug-Ins"; }

    /** The word the maker's service files macOS releases under. */
    inline juce::String releaseWord() { return "mac"; }
}
