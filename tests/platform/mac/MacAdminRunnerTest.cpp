/*
 * Checks how a shell script gets administrator rights: how it is wrapped into AppleScript source,
 * how the outcome turns into a bool and an error sentence, and how an environment variable picks
 * the mode. In the AppleScript modes a callback takes the place of the real call, so no password
 * dialog appears. In sudo mode the programs come from a folder in the test sources, and the tests
 * steer them through environment variables and read a mark file to learn whether the script ran.
 */
#include "platform/mac/AdminRunner.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

namespace
{
using namespace platform::mac;

TEST (MacAdminSource, EscapesBackslashesBeforeQuotesAndAddsThePrompt)
{
    // With quotes escaped first, the backslash added before each quote would be doubled in the
    // second pass, and the bare quote would end the AppleScript text early. In the right order a\b
    // becomes a\\b and each double quote becomes \", while single quotes stay as they are.
    const juce::String script = R"~(echo "a\b" > '/tmp/x y')~";

    EXPECT_EQ (appleScriptSource (script, true),
               R"~(do shell script "echo \"a\\b\" > '/tmp/x y'" with prompt "REZ EVIRA Zuviver needs your password to install plug-ins in /Library/Audio/Plug-Ins." with administrator privileges)~");
    EXPECT_EQ (appleScriptSource (script, false), R"~(do shell script "echo \"a\\b\" > '/tmp/x y'")~");
}

struct OutcomeCase
{
    const char* label;
    // GoogleTest finds this friend through the argument's type and prints the label on a failure
    // instead of the raw bytes of the struct.
    friend void PrintTo (const OutcomeCase& c, std::ostream* os) { *os << c.label; }
    AppleScriptOutcome outcome;
    bool ok;
    const char* error;
};

class MacAdminOutcome : public ::testing::TestWithParam<OutcomeCase> {};

TEST_P (MacAdminOutcome, GivesTheResultAndSentence)
{
    // A start value other than an empty text shows that success leaves the caller's error alone;
    // clearing it would fail the cases that ran.
    juce::String error = "untouched";
    EXPECT_EQ (adminResult (GetParam().outcome, error), GetParam().ok);
    EXPECT_EQ (error, GetParam().error);
}

// The first field alone decides success, so a message beside it is dropped. Error -128 gives the
// fixed cancel sentence instead of the system's words, other errors pass their message on, and a
// missing message gets a general sentence. The last two cases differ only in the fourth field.
// Labels become part of the test names, so they must be unique and free of blanks.
INSTANTIATE_TEST_SUITE_P (Cases, MacAdminOutcome, ::testing::Values (
    OutcomeCase { "ran", { true, 0, {} }, true, "untouched" },
    OutcomeCase { "ran_despite_a_message", { true, 0, "ignored" }, true, "untouched" },
    OutcomeCase { "cancelled", { false, -128, "User canceled." }, false,
                  "Cancelled. The administrator password is needed to install into /Library." },
    OutcomeCase { "script_failed", { false, 1, "mkdir: /Library/x: Permission denied" }, false, "mkdir: /Library/x: Permission denied" },
    OutcomeCase { "no_message", { false, -60005, {} }, false, "Couldn't get administrator permission." },
    OutcomeCase { "no_dictionary", { false, 0, {} }, false, "Couldn't get administrator permission." },
    OutcomeCase { "quitting_asked_nobody", { false, 0, {}, true }, false, "Cancelled." }),
    [] (const auto& p) { return std::string (p.param.label); });

TEST (MacAdminOutcome, CancelSentenceNamesLibrary)
{
    EXPECT_TRUE (cancelSentence().contains ("/Library"));
}

struct ModeCase
{
    const char* label;
    friend void PrintTo (const ModeCase& c, std::ostream* os) { *os << c.label; }
    // nullptr stands for an unset variable, which is a different case from one set to an empty
    // text.
    const char* value;
    AdminMode mode;
};

class MacAdminMode : public ::testing::TestWithParam<ModeCase> {};

TEST_P (MacAdminMode, IsChosenByTheExactValue)
{
    test::ScopedEnvironment env;
    if (GetParam().value == nullptr)
        env.unset ("ZAV_ADMIN_TEST");
    else
        env.set ("ZAV_ADMIN_TEST", GetParam().value);

    EXPECT_EQ (adminModeFromEnvironment(), GetParam().mode);
}

// Any value but the two exact words falls back to normal, the mode that asks for the password, so
// a misspelt "SUDO" or " sudo" changes nothing.
INSTANTIATE_TEST_SUITE_P (Cases, MacAdminMode, ::testing::Values (
    ModeCase { "unset", nullptr, AdminMode::normal },
    ModeCase { "empty", "", AdminMode::normal },
    ModeCase { "sudo", "sudo", AdminMode::sudo },
    ModeCase { "sudo_upper_case", "SUDO", AdminMode::normal },
    ModeCase { "sudo_leading_blank", " sudo", AdminMode::normal },
    ModeCase { "noprivs", "noprivs", AdminMode::noPrivileges }),
    [] (const auto& p) { return std::string (p.param.label); });

Tools standIns()
{
    return { juce::File (ZAV_TEST_SOURCE_DIR "/support/mac-tools") };
}

// The AppleScript modes hand the source over and nothing else.
TEST (MacAdminRun, AppleScriptModesHandTheSourceToTheCall)
{
    for (const auto mode : { AdminMode::normal, AdminMode::noPrivileges })
    {
        juce::String seen, error;
        // The callback keeps the source and answers as a cancelled dialog without a message, so
        // the failure and its sentence must come from the error number alone.
        const auto ok = runAdminScript ("true", mode, standIns(),
                                        [&] (const juce::String& source) { seen = source; return AppleScriptOutcome { false, -128, {} }; },
                                        error);
        EXPECT_FALSE (ok);
        // The two modes differ only in the administrator clause: normal asks for it and
        // noPrivileges leaves it out.
        EXPECT_EQ (seen, appleScriptSource ("true", mode == AdminMode::normal));
        EXPECT_EQ (error, cancelSentence());
    }
}

struct SudoCase
{
    const char* label;
    friend void PrintTo (const SudoCase& c, std::ostream* os) { *os << c.label; }
    bool granted;
    const char* script;
    bool ok;
    const char* error;
};

class MacAdminSudo : public ::testing::TestWithParam<SudoCase> {};

TEST_P (MacAdminSudo, RunsTheScriptOrSaysWhy)
{
    test::TempFolder folder;
    test::ScopedEnvironment env;
    env.set ("ZAV_MARK", (folder / "mark").getFullPathName());
    // The else branch clears the variable so that a value inherited from the surrounding
    // environment can't grant what a case denies.
    if (GetParam().granted)
        env.set ("ZAV_SUDO_GRANTED", "1");
    else
        env.unset ("ZAV_SUDO_GRANTED");

    juce::String error = "untouched";
    const auto ok = runAdminScript (GetParam().script, AdminMode::sudo, standIns(),
                                    [] (const juce::String&) { ADD_FAILURE() << "no AppleScript in sudo mode"; return AppleScriptOutcome(); },
                                    error);

    EXPECT_EQ (ok, GetParam().ok);
    EXPECT_EQ (error, GetParam().error);
    // The granted scripts create the mark before they print or exit, so it exists even when they
    // fail; without credentials the script must not have run at all.
    EXPECT_EQ ((folder / "mark").existsAsFile(), GetParam().granted);
}

// What the script writes to standard error becomes the error with the blanks around it trimmed. If
// it writes nothing, the exit code is named instead, so exit 3 gives "sudo failed (3)". Output on
// success is not reported.
INSTANTIATE_TEST_SUITE_P (Cases, MacAdminSudo, ::testing::Values (
    SudoCase { "succeeds_printing", true, R"~(echo "said \\ something"; : > "$ZAV_MARK")~", true, "untouched" },
    SudoCase { "no_credentials", false, R"~(: > "$ZAV_MARK")~", false, "sudo: a password is required" },
    SudoCase { "fails_saying_why", true, R"~(: > "$ZAV_MARK"; echo "  mkdir: denied  " >&2; exit 1)~", false, "mkdir: denied" },
    SudoCase { "fails_silently", true, R"~(: > "$ZAV_MARK"; exit 3)~", false, "sudo failed (3)" }),
    [] (const auto& p) { return std::string (p.param.label); });

TEST (MacAdminSudo, MissingSudoCannotStart)
{
    juce::String error;
    // The callback may be empty here because sudo mode doesn't call it.
    EXPECT_FALSE (runAdminScript ("true", AdminMode::sudo, { juce::File ("/nonexistent-tools") }, {}, error));
    EXPECT_EQ (error, "Couldn't start sudo.");
}
}
