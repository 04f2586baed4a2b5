/*
 * Checks where installs go and how the JSON record of installed versions is read and rewritten.
 * One fixture redirects the plug-in folder into a temporary user through an environment variable,
 * so bundles and record land together under its root; the other leaves the system folders in force
 * and isolates only the per-user ones. A version depends on two things at once: the bundle on disk
 * says whether a product is installed, the record says which version it is.
 */
#include "install/Installed.h"
#include "support/Records.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <thread>

namespace
{
const Product& first() { return products().getReference (0); }
const Product& second() { return products().getReference (1); }

// Nested far deeper than any record, as a crafted or damaged file may be.
const char* deeplyNested()
{
    // The cases keep only the pointer, so the string has to be static; a local one would be gone
    // before the tests run.
    static const std::string text = std::string (200000, '[');
    return text.c_str();
}

// A user of their own, with the install folder redirected into it.
struct Redirected : ::testing::Test
{
    test::IsolatedUser user;
    juce::File vst3 = user.root / "plugins/VST3";

    Redirected() { user.env.set ("ZAV_VST3_DIR", vst3.getFullPathName()); }

    // An empty Contents folder is enough for the bundle to count as installed; no binary and no
    // record entry is written.
    void install (const Product& p) { Installed::bundle (p).getChildFile ("Contents").createDirectory(); }
    juce::var readState() { return juce::JSON::parse (stateFile().loadFileAsString()); }
};
}

TEST_F (Redirected, LocationsFollowTheRedirect)
{
    EXPECT_EQ (Installed::vst3Dir(), vst3);
    // Only the VST3 folder is redirected; the Audio Unit folder follows as its sibling and the
    // record goes beside them both.
    EXPECT_EQ (Installed::auDir(), user.root / "plugins/Components");
    EXPECT_EQ (stateFile(), user.root / "plugins/installed.json");
    EXPECT_EQ (Installed::bundle (first()), vst3.getChildFile (first().name + ".vst3"));
    EXPECT_EQ (Installed::auBundle (first()), (user.root / "plugins/Components").getChildFile (first().name + ".component"));
    EXPECT_FALSE (useAdmin());
}

TEST_F (Redirected, RelativeAndHomeRedirectsFollowPathRules)
{
    user.env.set ("ZAV_VST3_DIR", "~/plugs");
    EXPECT_EQ (Installed::vst3Dir(), user.home.getChildFile ("plugs"));

    user.env.set ("ZAV_VST3_DIR", "rel/VST3");
    EXPECT_EQ (Installed::vst3Dir(), juce::File::getCurrentWorkingDirectory().getChildFile ("rel/VST3"));
}

struct StateCase
{
    // Becomes the end of the test's name, where GoogleTest accepts only letters, digits and
    // underscores and wants no duplicates.
    const char* label;
    // GoogleTest finds this by argument-dependent lookup and prints the label instead of the raw
    // bytes of the struct.
    friend void PrintTo (const StateCase& c, std::ostream* os) { *os << c.label; }
    const char* fileText;   // nullptr: no file at all
    const char* expected;
};

class StateFileReading : public Redirected, public ::testing::WithParamInterface<StateCase> {};

TEST_P (StateFileReading, InstalledBundleReadsTheRecordedVersionOrQuestionMark)
{
    const auto& c = GetParam();
    install (first());

    if (c.fileText != nullptr)
        test::writeFile (stateFile(), juce::String (c.fileText).replace ("ID", first().id));

    // The bundle is there in each case, so a record that gives no version has to yield a question
    // mark and not an empty string.
    EXPECT_EQ (Installed::version (first().id), c.expected);
}

// Numbers are taken by their text, so 3 reads as "3" and 1.5 as "1.5", while a recorded empty
// string counts as no version.
INSTANTIATE_TEST_SUITE_P (Cases, StateFileReading, ::testing::Values (
    StateCase { "missing",       nullptr,                  "?" },
    StateCase { "empty",         "",                       "?" },
    StateCase { "array",         "[\"ID\", \"1.0\"]",      "?" },
    StateCase { "invalid",       "{ \"ID\": ",             "?" },
    StateCase { "deeply_nested", deeplyNested(),           "?" },
    StateCase { "other_product", "{\"x\": \"1.0\"}",       "?" },
    StateCase { "empty_version", "{\"ID\": \"\"}",         "?" },
    StateCase { "string",        "{\"ID\": \"1.2.0\"}",    "1.2.0" },
    StateCase { "crlf",          "{\r\n  \"ID\": \"2.0\"\r\n}", "2.0" },
    StateCase { "integer",       "{\"ID\": 3}",            "3" },
    StateCase { "decimal",       "{\"ID\": 1.5}",          "1.5" }),
    [] (const auto& p) { return std::string (p.param.label); });

TEST_F (Redirected, WithoutItsVst3BundleAProductIsNotInstalled)
{
    // The record alone does not make a product installed: 1.0 is listed, yet the answer is empty,
    // which differs from the question mark of an installed product without a known version.
    test::writeFile (stateFile(), "{\"" + first().id + "\": \"1.0\"}");
    EXPECT_EQ (Installed::version (first().id), "");

    // Only the Audio Unit bundle there does not count either.
    Installed::auBundle (first()).createDirectory();
    EXPECT_EQ (Installed::version (first().id), "");

    // Per-user copies are ignored while redirected.
    Installed::legacyBundle (first()).createDirectory();
    EXPECT_EQ (Installed::version (first().id), "");

    EXPECT_EQ (Installed::version ("not-a-product"), "");
}

struct WriteCase
{
    const char* label;
    friend void PrintTo (const WriteCase& c, std::ostream* os) { *os << c.label; }
    const char* before;      // nullptr: no file
    const char* version;
    const char* after;       // expected JSON; OTHER stands for the second product's id
};

class StateFileWriting : public Redirected, public ::testing::WithParamInterface<WriteCase> {};

TEST_P (StateFileWriting, RewritesTheWholeFileAsAnObjectWithCrLf)
{
    const auto& c = GetParam();
    auto withIds = [] (juce::String s) { return s.replace ("OTHER", second().id).replace ("ID", first().id); };

    if (c.before != nullptr)
        test::writeFile (stateFile(), withIds (c.before));

    EXPECT_TRUE (test::recorded (first().id, c.version));

    const auto text = stateFile().loadFileAsString();
    // Both sides are parsed and printed again, so spacing does not matter but the order of entries
    // does: a new id is expected after the ones kept, as in keeps_others.
    EXPECT_EQ (juce::JSON::toString (juce::JSON::parse (text)), juce::JSON::toString (juce::JSON::parse (withIds (c.after))));
    EXPECT_TRUE (juce::JSON::parse (text).isObject());
    // With the CR LF pairs taken out, a CR or LF still found stood alone; "a\r\nb\nc" would become
    // "ab\nc" and give index 2.
    EXPECT_EQ (text.replace ("\r\n", "").indexOfAnyOf ("\r\n"), -1) << "every line break is CR LF";
}

INSTANTIATE_TEST_SUITE_P (Cases, StateFileWriting, ::testing::Values (
    WriteCase { "first_write",       nullptr,                                  "1.0.0", "{\"ID\": \"1.0.0\"}" },
    WriteCase { "replaces_array",    "[1, 2]",                                 "1.0.0", "{\"ID\": \"1.0.0\"}" },
    WriteCase { "replaces_invalid",  "garbage",                                "1.0.0", "{\"ID\": \"1.0.0\"}" },
    WriteCase { "keeps_others",      "{\"OTHER\": \"2.0\"}",                   "1.1",   "{\"OTHER\": \"2.0\", \"ID\": \"1.1\"}" },
    WriteCase { "replaces_old",      "{\"ID\": \"0.9\"}",                      "1.1",   "{\"ID\": \"1.1\"}" },
    WriteCase { "removes_entry",     "{\"ID\": \"0.9\", \"OTHER\": \"2.0\"}",  "",      "{\"OTHER\": \"2.0\"}" },
    WriteCase { "remove_absent",     "{\"OTHER\": \"2.0\"}",                   "",      "{\"OTHER\": \"2.0\"}" },
    WriteCase { "remove_from_junk",  "[]",                                     "",      "{}" },
    WriteCase { "replaces_deep",     deeplyNested(),                           "1.0.0", "{\"ID\": \"1.0.0\"}" }),
    [] (const auto& p) { return std::string (p.param.label); });

TEST_F (Redirected, RecordThatCannotBeReplacedIsReportedAndNothingIsLeftBehind)
{
    // A folder where the record should be: the new file cannot be renamed over it.
    test::writeFile (stateFile().getChildFile ("in-the-way"), "x");

    // Filled beforehand so that a failure which leaves the message untouched shows up.
    juce::String error = "before";
    EXPECT_FALSE (Installed::set (first().id, "1.0", error));
    EXPECT_EQ (error, "Couldn't save the list of installed plug-ins.");
    EXPECT_TRUE (stateFile().getChildFile ("in-the-way").existsAsFile());
    EXPECT_EQ (stateFile().getParentDirectory().findChildFiles (juce::File::findFiles, false).size(), 0)
        << "no temporary file is left beside the record";
}

TEST_F (Redirected, ConcurrentWritersLoseNoChange)
{
    // Gives 200 different ids. Each write replaces the whole record, so two writers starting from
    // the same old content would lose an entry unless reading and replacing happen as one step.
    constexpr int threads = 8, perThread = 25;
    std::vector<std::thread> writers;

    for (int t = 0; t < threads; ++t)
        writers.emplace_back ([t]
        {
            for (int i = 0; i < perThread; ++i)
                EXPECT_TRUE (test::recorded ("id-" + juce::String (t) + "-" + juce::String (i), "1." + juce::String (i)));
        });

    for (auto& w : writers)
        w.join();

    const auto state = readState();
    ASSERT_TRUE (state.isObject());
    EXPECT_EQ (state.getDynamicObject()->getProperties().size(), threads * perThread);
    EXPECT_EQ (state["id-7-24"].toString(), "1.24");
}

namespace
{
// The system folders, with a home of the test's own for the per-user copies and the record.
struct SystemFolders : ::testing::Test
{
    test::IsolatedUser user;
};
}

TEST_F (SystemFolders, RecordLivesInTheUsersConfigurationFolder)
{
    EXPECT_TRUE (useAdmin());
    EXPECT_EQ (stateFile(), user.config.getChildFile ("REZ EVIRA/installed.json"));

    EXPECT_TRUE (test::recorded (first().id, "1.0"));
    EXPECT_TRUE (stateFile().existsAsFile());
}

TEST_F (SystemFolders, PerUserCopyReadsOld)
{
    // The system folder can't be isolated. A bundle really installed there would make the version
    // a question mark instead of empty, so the checks below would not hold on such a machine.
    if (Installed::bundle (first()).exists())
        GTEST_SKIP() << "this machine has " << Installed::bundle (first()).getFullPathName() << " installed";

    EXPECT_EQ (Installed::version (first().id), "");

    // The per-user copy alone gives "old", without an entry in the record; under a redirect the
    // same copy is ignored.
    Installed::legacyBundle (first()).createDirectory();
    EXPECT_EQ (Installed::legacyBundle (first()).getParentDirectory(), user.home.getChildFile (".vst3"));
    EXPECT_EQ (Installed::version (first().id), "old");
}
