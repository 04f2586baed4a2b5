#pragma once

#include <juce_core/juce_core.h>

namespace platform
{
    /** The plug-in binary inside a bundle that this computer runs, or an
        invalid File when the bundle carries none. Linux: a `*.so` in
        `Contents/<arch>-linux` (x86_64, aarch64, ...) whose ELF class, byte
        order and machine are this program's; the folder name alone is not
        trusted. macOS: `Contents/MacOS/` + the bundle's name, a Mach-O
        binary (thin or universal) holding this computer's CPU type. */
    juce::File nativePluginBinary (const juce::File& bundle);

    /** What the load check found out about a plug-in binary. */
    enum class LoadCheck
    {
        loads,
        doesNotLoad,
        notChecked   // not opened at all: the checking user may not read it, say
    };

    /** Opens a placed plug-in binary once in a child process of ours, as the
        user, with a time limit, and asks it for its entry point; the child
        has no terminal and none of our descriptors, and nothing the plug-in
        starts outlives the check. Linux: `zav-load-check` beside the
        application, which `dlopen`s the binary in a process of its own and
        calls `GetPluginFactory`. macOS: `zav-load-check` in the application
        bundle's `Contents/MacOS`, which loads the bundle through CFBundle,
        calls its `bundleEntry` and `GetPluginFactory`. Unless it loads,
        `reason` says why not, or why it was not checked, in a phrase (no
        full stop). */
    LoadCheck pluginLoads (const juce::File& binary, juce::String& reason);
}
