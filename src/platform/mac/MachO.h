#pragma once

#include <cstdint>
#include <string>
#include <vector>

// What a Mach-O file holds, read from its headers alone: the CPU types of
// the code it carries, for one architecture (thin) or several (universal).
// Free of the framework and of macOS's own headers, so that it is read the
// same everywhere.
namespace platform::mac
{
    constexpr std::int32_t cpuTypeX86_64 = 0x01000007;
    constexpr std::int32_t cpuTypeArm64 = 0x0100000c;

    /** The CPU types of the loadable code (a program, a library or a plug-in
        bundle's binary) in the file: one for a thin file, one per slice of a
        universal file whose slice is such code for the type its table names.
        Empty when the file is none of these or cannot be read. */
    std::vector<std::int32_t> machOCpuTypes (const std::string& path);

    /** Whether the file holds loadable code for `cpuType`. */
    bool holdsCpuType (const std::string& path, std::int32_t cpuType);
}
