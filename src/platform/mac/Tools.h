#pragma once

#include <juce_core/juce_core.h>

// The system programs the macOS side runs, all found in one folder: /usr/bin
// on a Mac, a folder of stand-ins in the tests. Never looked up on PATH.
namespace platform::mac
{
    struct Tools
    {
        juce::File folder;

        /** The full path of the program `name` in the folder. */
        juce::String path (const juce::String& name) const
        {
            return folder.getChildFile (name).getFullPathName();
        }
    };

    /** Where macOS keeps hdiutil, ditto, open, killall and sudo. */
    inline Tools systemTools()
    {
        return { juce::File ("/usr/bin") };
    }
}
