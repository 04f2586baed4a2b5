#include "install/ZipEntryCheck.h"
#include "platform/FileNames.h"

#include <gtest/gtest.h>

#include <functional>

namespace
{
using Comparable = std::function<std::string (const std::string&)>;

std::string exact (const std::string& path)
{
    return platform::comparableName (juce::String::fromUTF8 (path.data(), (int) path.size()))->toStdString();
}

std::vector<std::string> keysOf (const std::vector<std::string>& paths, const Comparable& comparable)
{
    std::vector<std::string> keys;
    for (const auto& p : paths)
        keys.push_back (comparable (p));
    return keys;
}

// Stands in for a Mac's default file system, which ignores case and
// normalisation: ASCII folded to lower case, and the one precomposed letter
// these cases use decomposed.
std::string folded (const std::string& path)
{
    auto key = juce::String::fromUTF8 (path.data(), (int) path.size()).toLowerCase()
                   .replace (juce::CharPointer_UTF8 ("\xc3\xa9"), juce::CharPointer_UTF8 ("e\xcc\x81"));
    return key.toStdString();
}

struct LinkCase
{
    const char* label;
    friend void PrintTo (const LinkCase& c, std::ostream* os) { *os << c.label; }
    const char* link;
    const char* entry;
    bool underExactly;
    bool underFolded;
};

class EntriesUnderALink : public ::testing::TestWithParam<LinkCase> {};

// An archive's link and another entry that the file system takes for a path
// through it: the entry would be written wherever the link leads.
TEST_P (EntriesUnderALink, AreFoundAsTheFileSystemComparesNames)
{
    const std::vector<std::string> paths { "Verb.vst3/Contents/x86_64-linux/Verb.so", GetParam().link, GetParam().entry };
    const std::vector<bool> isLink { false, true, false };

    EXPECT_EQ (anyEntryUnderALink (keysOf (paths, exact), isLink), GetParam().underExactly) << "byte for byte, as here";
    EXPECT_EQ (anyEntryUnderALink (keysOf (paths, folded), isLink), GetParam().underFolded) << "ignoring case and normalisation";
}

INSTANTIATE_TEST_SUITE_P (Cases, EntriesUnderALink, ::testing::Values (
    LinkCase { "below_the_same_name", "Verb.vst3/l", "Verb.vst3/l/x", true, true },
    LinkCase { "at_the_same_name", "Verb.vst3/l", "Verb.vst3/l", true, true },
    LinkCase { "below_it_in_other_case", "Verb.vst3/l", "Verb.vst3/L/x", false, true },
    LinkCase { "below_a_folder_in_other_case", "Verb.vst3/Res/l", "verb.VST3/res/L/x", false, true },
    LinkCase { "below_it_in_the_other_normal_form", "Verb.vst3/caf\xc3\xa9", "Verb.vst3/cafe\xcc\x81/x", false, true },
    LinkCase { "a_name_it_begins", "Verb.vst3/l", "Verb.vst3/lx", false, false },
    LinkCase { "beside_it", "Verb.vst3/l", "Verb.vst3/m/x", false, false }),
    [] (const auto& p) { return std::string (p.param.label); });
}
