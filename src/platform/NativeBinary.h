#pragma once

#include <string>

namespace platform
{
    /** Whether the file holds code that this machine runs. Linux: an ELF
        program or shared library of the running program's class, byte order
        and machine. macOS: a Mach-O program, library or bundle binary, thin
        or universal, holding this computer's CPU type. For programs and
        plug-in binaries alike. Free of the framework: the privileged helper
        checks its own copies with it. */
    bool isNativeBinary (const std::string& path);

    /** The path of the binary of the plug-in bundle at `bundle` that this
        machine runs (Linux: a `*.so`, not a link, in `Contents/<arch>-linux`
        for the architecture this program was built for; macOS:
        `Contents/MacOS/NAME`, not a link); empty when there is none. */
    std::string nativePluginBinaryPath (const std::string& bundle);

    /** What stands at a program's place. */
    enum class ProgramState
    {
        runnable,       // a regular file, executable, native
        missing,        // nothing there, or something other than a regular file (a folder, a link)
        notExecutable,  // a regular file without execute permission
        foreign         // a regular executable file that is no native binary
    };

    ProgramState checkProgram (const std::string& program);
}
