/*
 * Checks which CPU types are found in a binary and which binary of a plug-in bundle is chosen for
 * a CPU. The helpers build small files byte by byte: thin makes a file for one CPU, universal
 * packs several behind a table, and others make damaged or foreign files. Each file is written to
 * a temporary folder and read back through the tested functions. No compiler or real plug-in is
 * needed, so every CPU type can be tested on any machine.
 */
#include "platform/mac/MachO.h"
#include "platform/mac/PluginBundle.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace
{
using namespace platform::mac;

using Bytes = std::vector<unsigned char>;

constexpr std::int32_t cpuTypeI386 = 7;
// The file types from the Mach-O header. The cases expect programs, libraries and bundles to be
// reported and object files to be left out, as those can't be loaded.
constexpr std::uint32_t objectFile = 1, execute = 2, dylib = 6, bundle = 8;

// Lowest byte first, so 0xfeedfacf is stored as cf fa ed fe.
void putLittle (Bytes& b, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b.push_back ((unsigned char) (v >> (8 * i)));
}

// Highest byte first, so 0xcafebabe is stored as ca fe ba be. The table of a universal file uses
// this order even when its slices are little-endian.
void putBig (Bytes& b, std::uint32_t v)
{
    for (int i = 3; i >= 0; --i)
        b.push_back ((unsigned char) (v >> (8 * i)));
}

// A thin file as the linker writes it for a little-endian machine: the
// mach_header (64-bit unless i386), one LC_SEGMENT_64/LC_SEGMENT naming
// __TEXT, then code bytes.
Bytes thin (std::int32_t cpuType, std::uint32_t fileType)
{
    const bool is64 = cpuType != cpuTypeI386;
    const std::uint32_t subtype = cpuType == cpuTypeX86_64 ? 3u : 0u;
    // The size of a segment command without sections, which is larger in the 64-bit form.
    const std::uint32_t segmentSize = is64 ? 72 : 56;

    Bytes b;
    putLittle (b, is64 ? 0xfeedfacf : 0xfeedface);
    putLittle (b, (std::uint32_t) cpuType);
    putLittle (b, subtype);
    putLittle (b, fileType);
    putLittle (b, 1);               // ncmds
    putLittle (b, segmentSize);     // sizeofcmds
    putLittle (b, 0x00200085);      // flags: NOUNDEFS, DYLDLINK, TWOLEVEL, PIE
    if (is64)
        putLittle (b, 0);           // reserved

    putLittle (b, is64 ? 0x19 : 0x1);
    putLittle (b, segmentSize);
    const char name[16] = "__TEXT";
    b.insert (b.end(), name, name + 16);
    // The command number, its size and the 16 byte name make 24 bytes already written; zeros fill
    // the rest, 48 bytes in the 64-bit form. The segment must be as long as the header says.
    b.resize (b.size() + segmentSize - 24, 0);
    // Filler in place of code. A 64-bit file comes to 32 + 72 + 64 = 168 bytes.
    b.resize (b.size() + 64, 0xc3);
    return b;
}

struct Slice
{
    // Kept apart from the code so that the table can claim a CPU type that the slice's own header
    // contradicts.
    std::int32_t listedAs;
    Bytes code;
};

// A universal file: the big-endian fat_header and fat_arch table (fat_arch_64
// with the 64-bit magic), each slice at a 4096-byte boundary.
Bytes universal (const std::vector<Slice>& slices, bool wide = false)
{
    constexpr std::uint32_t alignment = 4096;
    Bytes b;
    putBig (b, wide ? 0xcafebabf : 0xcafebabe);
    putBig (b, (std::uint32_t) slices.size());

    // The first slice starts at 4096, which leaves room for the table: even 33 entries of 20 bytes
    // after the 8 byte header end at 668.
    std::uint32_t offset = alignment;

    for (const auto& s : slices)
    {
        putBig (b, (std::uint32_t) s.listedAs);
        putBig (b, s.listedAs == cpuTypeX86_64 ? 3u : 0u);
        // In the wide form the offset and the size have 64 bits. With the highest byte first,
        // their zero upper half comes before the value.
        if (wide)
            putBig (b, 0);
        putBig (b, offset);
        if (wide)
            putBig (b, 0);
        putBig (b, (std::uint32_t) s.code.size());
        putBig (b, 12);             // 2^12
        if (wide)
            putBig (b, 0);          // reserved

        // Rounds the size up to whole blocks: a slice of 168 bytes takes one block, so the next
        // offset is 8192.
        offset += alignment * (std::uint32_t) ((s.code.size() + alignment - 1) / alignment);
    }

    for (const auto& s : slices)
    {
        // Pads to the next boundary with the same rounding, so that each slice lands at the offset
        // its entry gave. With two slices the table ends at 48 and is padded to 4096; after 168
        // bytes of code, 4264 is padded to 8192. The two loops must stay in step.
        b.resize ((b.size() + alignment - 1) / alignment * alignment, 0);
        b.insert (b.end(), s.code.begin(), s.code.end());
    }

    return b;
}

// Creates the folders above the file, as the bundle cases name paths several levels deep. It
// returns nothing because ASSERT_TRUE needs a void function, and a failure leaves only this
// function, not the test that called it.
void write (const juce::File& file, const Bytes& bytes)
{
    file.getParentDirectory().createDirectory();
    ASSERT_TRUE (file.replaceWithData (bytes.data(), bytes.size()));
}

struct MachOCase
{
    const char* label;
    friend void PrintTo (const MachOCase& c, std::ostream* os) { *os << c.label; }
    Bytes contents;
    // In the order of the table, since the lists are compared element by element.
    std::vector<std::int32_t> types;
};

class MachOFile : public ::testing::TestWithParam<MachOCase> {};

TEST_P (MachOFile, TellsTheCpuTypesOfItsLoadableCode)
{
    test::TempFolder folder;
    const auto file = folder / "binary";
    write (file, GetParam().contents);

    const auto path = file.getFullPathName().toStdString();
    EXPECT_EQ (machOCpuTypes (path), GetParam().types);

    // The question about a single type must agree with the full list, also for files that hold
    // none.
    for (const auto type : { cpuTypeArm64, cpuTypeX86_64 })
        EXPECT_EQ (holdsCpuType (path, type),
                   std::find (GetParam().types.begin(), GetParam().types.end(), type) != GetParam().types.end());
}

Bytes cut (Bytes b, size_t size)
{
    b.resize (size);
    return b;
}

// Java class files start with the same four bytes as a universal file. The version that follows
// stands where the slice count would be, so this file looks like one with 52 slices.
Bytes javaClass()
{
    Bytes b;
    putBig (b, 0xcafebabe);
    putBig (b, 0x00000034);   // minor 0, major 52
    b.resize (256, 0);
    return b;
}

Bytes elfLibrary()
{
    Bytes b { 0x7f, 'E', 'L', 'F', 2, 1, 1, 0 };
    b.resize (64, 0);
    b[16] = 3;      // ET_DYN
    b[18] = 0x3e;   // x86-64
    return b;
}

// The magic number is the 32-bit one with its bytes in the opposite order to thin's. Such a file
// is expected to report nothing.
Bytes bigEndianThin()
{
    Bytes b;
    putBig (b, 0xfeedface);
    putBig (b, 18);   // PowerPC
    putBig (b, 0);
    putBig (b, bundle);
    b.resize (128, 0);
    return b;
}

// A slice counts only if its own header agrees with the table and its type can be loaded; a bad
// slice doesn't spoil its neighbour. The cuts end inside a structure: 4096 + 8 leaves 8 bytes of
// the slice's header, 16 leaves 8 bytes of the first table entry, and 12 leaves part of a thin
// header. With 33 slices the file is refused although each slice is good, and the same bound keeps
// Java classes out.
INSTANTIATE_TEST_SUITE_P (Cases, MachOFile, ::testing::Values (
    MachOCase { "thin_arm64_bundle", thin (cpuTypeArm64, bundle), { cpuTypeArm64 } },
    MachOCase { "thin_x86_64_program", thin (cpuTypeX86_64, execute), { cpuTypeX86_64 } },
    MachOCase { "thin_i386_library", thin (cpuTypeI386, dylib), { cpuTypeI386 } },
    MachOCase { "universal_bundle", universal ({ { cpuTypeX86_64, thin (cpuTypeX86_64, bundle) }, { cpuTypeArm64, thin (cpuTypeArm64, bundle) } }),
                { cpuTypeX86_64, cpuTypeArm64 } },
    MachOCase { "universal_64_bit_table", universal ({ { cpuTypeArm64, thin (cpuTypeArm64, dylib) } }, true), { cpuTypeArm64 } },
    MachOCase { "slice_not_what_the_table_says", universal ({ { cpuTypeArm64, thin (cpuTypeX86_64, bundle) } }), {} },
    MachOCase { "universal_with_one_object_slice", universal ({ { cpuTypeX86_64, thin (cpuTypeX86_64, objectFile) }, { cpuTypeArm64, thin (cpuTypeArm64, bundle) } }),
                { cpuTypeArm64 } },
    MachOCase { "slice_cut_off", cut (universal ({ { cpuTypeArm64, thin (cpuTypeArm64, bundle) } }), 4096 + 8), {} },
    MachOCase { "table_cut_off", cut (universal ({ { cpuTypeArm64, thin (cpuTypeArm64, bundle) } }), 16), {} },
    MachOCase { "object_file", thin (cpuTypeArm64, objectFile), {} },
    MachOCase { "big_endian_thin", bigEndianThin(), {} },
    MachOCase { "java_class", javaClass(), {} },
    MachOCase { "more_slices_than_any_universal_file", universal (std::vector<Slice> (33, Slice { cpuTypeArm64, thin (cpuTypeArm64, bundle) })), {} },
    MachOCase { "elf_library", elfLibrary(), {} },
    MachOCase { "header_cut_off", cut (thin (cpuTypeArm64, bundle), 12), {} },
    MachOCase { "empty", Bytes(), {} }),
    [] (const auto& p) { return std::string (p.param.label); });

TEST (MachOFile, AMissingPathOrAFolderHoldsNothing)
{
    test::TempFolder folder;
    (folder / "folder").createDirectory();

    EXPECT_TRUE (machOCpuTypes ((folder / "missing").getFullPathName().toStdString()).empty());
    EXPECT_TRUE (machOCpuTypes ((folder / "folder").getFullPathName().toStdString()).empty());
}

struct BundleCase
{
    const char* label;
    friend void PrintTo (const BundleCase& c, std::ostream* os) { *os << c.label; }
    // Builds the bundle at the path it is given. The flags below say for which CPU a binary must
    // then be found.
    std::function<void (const juce::File& bundle)> make;
    bool arm64, x86_64;
};

class MacPluginBinary : public ::testing::TestWithParam<BundleCase> {};

TEST_P (MacPluginBinary, IsTheBundlesOwnBinaryForThisCpu)
{
    test::TempFolder folder;
    const auto plugin = folder / "Ann's Verb.vst3";
    GetParam().make (plugin);
    // The binary bears the bundle's name without its extension, here with an apostrophe and a
    // blank in it.
    const auto expected = plugin.getChildFile ("Contents/MacOS/Ann's Verb");

    // An empty File means that the bundle has nothing this CPU can load.
    EXPECT_EQ (pluginBinaryFor (plugin, cpuTypeArm64), GetParam().arm64 ? expected : juce::File());
    EXPECT_EQ (pluginBinaryFor (plugin, cpuTypeX86_64), GetParam().x86_64 ? expected : juce::File());
}

// A universal binary serves both CPUs, a thin one only its own. The Linux file lies outside
// Contents/MacOS, and a good binary under another name isn't taken in place of the expected one.
INSTANTIATE_TEST_SUITE_P (Cases, MacPluginBinary, ::testing::Values (
    BundleCase { "universal", [] (const juce::File& b)
    {
        write (b.getChildFile ("Contents/MacOS/Ann's Verb"),
               universal ({ { cpuTypeX86_64, thin (cpuTypeX86_64, bundle) }, { cpuTypeArm64, thin (cpuTypeArm64, bundle) } }));
    }, true, true },
    BundleCase { "intel_only", [] (const juce::File& b) { write (b.getChildFile ("Contents/MacOS/Ann's Verb"), thin (cpuTypeX86_64, bundle)); }, false, true },
    BundleCase { "apple_silicon_only", [] (const juce::File& b) { write (b.getChildFile ("Contents/MacOS/Ann's Verb"), thin (cpuTypeArm64, bundle)); }, true, false },
    BundleCase { "linux_binary_only", [] (const juce::File& b) { write (b.getChildFile ("Contents/x86_64-linux/Ann's Verb.so"), elfLibrary()); }, false, false },
    BundleCase { "binary_under_another_name", [] (const juce::File& b) { write (b.getChildFile ("Contents/MacOS/Verb"), thin (cpuTypeArm64, bundle)); }, false, false },
    BundleCase { "binary_is_a_link", [] (const juce::File& b)
    {
        // The link has the right name and leads to a good arm64 file outside the bundle, so only
        // its being a link can explain the refusal.
        const auto outside = b.getSiblingFile ("elsewhere");
        write (outside, thin (cpuTypeArm64, bundle));
        // The folder must exist before a link can be made in it.
        b.getChildFile ("Contents/MacOS").createDirectory();
        ASSERT_TRUE (outside.createSymbolicLink (b.getChildFile ("Contents/MacOS/Ann's Verb"), true));
    }, false, false },
    BundleCase { "no_binary", [] (const juce::File& b) { b.getChildFile ("Contents/MacOS").createDirectory(); }, false, false }),
    [] (const auto& p) { return std::string (p.param.label); });
}
