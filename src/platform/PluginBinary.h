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

    /** Opens a placed plug-in binary once in a child process of ours, as the
        user, with a time limit, and asks it for its entry point. Linux:
        `zav-load-check` beside the application, which `dlopen`s the binary
        and calls `GetPluginFactory`. macOS: `zav-load-check` in the
        application bundle's `Contents/MacOS`, which loads the bundle through
        CFBundle, calls its `bundleEntry` and `GetPluginFactory`. When it does not load, `reason` says why
        in a phrase (no full stop) and the result is false. */
    bool pluginLoads (const juce::File& binary, juce::String& reason);
}
