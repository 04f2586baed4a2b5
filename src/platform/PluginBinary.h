#pragma once

#include <juce_core/juce_core.h>

namespace platform
{
    /** The plug-in binary inside a bundle that this computer runs, or an
        invalid File when the bundle carries none. Linux: a `*.so` in
        `Contents/<arch>-linux` (x86_64, aarch64, ...) whose ELF class, byte
        order and machine are this program's; the folder name alone is not
        trusted. macOS: the Mach-O binary in `Contents/MacOS` holding this
        computer's architecture. */
    juce::File nativePluginBinary (const juce::File& bundle);

    /** Opens a placed plug-in binary once in a child process of ours, as the
        user, with a time limit, and asks it for its entry point. Linux:
        `zav-load-check` beside the application, which `dlopen`s the binary
        and calls `GetPluginFactory`. When it does not load, `reason` says why
        in a phrase (no full stop) and the result is false. */
    bool pluginLoads (const juce::File& binary, juce::String& reason);
}
