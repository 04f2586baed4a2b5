#include "install/MacAdmin.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace
{
struct QuoteCase
{
    const char* label;
    friend void PrintTo (const QuoteCase& c, std::ostream* os) { *os << c.label; }
    const char* text;
    const char* quoted;
};

class Quoting : public ::testing::TestWithParam<QuoteCase> {};

TEST_P (Quoting, MakesOneShellWord)
{
    EXPECT_EQ (MacAdmin::q (juce::String::fromUTF8 (GetParam().text)), juce::String::fromUTF8 (GetParam().quoted));
}

INSTANTIATE_TEST_SUITE_P (Cases, Quoting, ::testing::Values (
    QuoteCase { "empty", "",                    "''" },
    QuoteCase { "single_quote", "a'b",                 "'a'\\''b'" },
    QuoteCase { "blank", "/Library/My Plug",    "'/Library/My Plug'" },
    QuoteCase { "shell_magic", "say \"hi\" $HOME \\n", "'say \"hi\" $HOME \\n'" },
    QuoteCase { "only_quotes", "''",                  "''\\'''\\'''" },
    QuoteCase { "non_ascii", "Zoë · ünï",           "'Zoë · ünï'" }),
    [] (const auto& p) { return std::string (p.param.label); });

// Text that every layer of quoting must carry unchanged.
const juce::String tricky = juce::String::fromUTF8 ("it's \"quoted\" \\ back\\slash \\\\ $HOME $(id) `id` ; & |\nsecond line\ttab · é");

bool sudoUsable()
{
    return juce::File ("/usr/bin/sudo").existsAsFile() && ::geteuid() == 0;
}

// The runner's modes; the privileged mode runs without a dialog only for root.
struct Mode
{
    const char* label;
    friend void PrintTo (const Mode& c, std::ostream* os) { *os << c.label; }
    const char* value;
};

class RunnerModes : public ::testing::TestWithParam<Mode>
{
protected:
    test::TempFolder folder;
    test::ScopedEnvironment env;

    void SetUp() override
    {
        const juce::String mode = GetParam().value;

        if (mode == "sudo" && ! sudoUsable())
            GTEST_SKIP() << "sudo mode needs /usr/bin/sudo and root, so that sudo -n asks no password";

        if (mode.isEmpty() && ::geteuid() != 0)
            GTEST_SKIP() << "the privileged mode would show the password dialog to a non-root user";

        env.set ("ZAV_ADMIN_TEST", mode);
    }
};

TEST_P (RunnerModes, ScriptReachesTheShellUnchanged)
{
    const auto out = folder / "out.txt";
    const auto script = "printf '%s' " + MacAdmin::q (tricky) + " > " + MacAdmin::q (out.getFullPathName())
                      + "; printf '%s' \"double \\\"quoted\\\" \\\\ \\$\" >> " + MacAdmin::q (out.getFullPathName());

    juce::String error = "untouched";
    ASSERT_TRUE (MacAdmin::run (script, error)) << error;
    EXPECT_EQ (error, "untouched");
    EXPECT_EQ (out.loadFileAsString(), tricky + "double \"quoted\" \\ $");
}

TEST_P (RunnerModes, FailingScriptReportsItsErrorOutput)
{
    juce::String error;
    EXPECT_FALSE (MacAdmin::run ("set -e; echo 'on stdout'; echo '  cp: cannot stat x  ' >&2; exit 3; echo never", error));
    EXPECT_TRUE (error.contains ("cp: cannot stat x")) << error;
    EXPECT_FALSE (error.contains ("never"));
}

TEST_P (RunnerModes, SucceedingScriptThatPrintsLeavesErrorAsItWas)
{
    juce::String error = "earlier text";
    EXPECT_TRUE (MacAdmin::run ("echo lots of output; echo and more >&2", error));
    EXPECT_EQ (error, "earlier text");
}

TEST_P (RunnerModes, ScriptKilledBySignalFails)
{
    juce::String error;
    EXPECT_FALSE (MacAdmin::run ("kill -9 $$", error));
    EXPECT_FALSE (error.isEmpty());
}

INSTANTIATE_TEST_SUITE_P (Modes, RunnerModes, ::testing::Values (
    Mode { "privileged", "" },
    Mode { "noprivs", "noprivs" },
    Mode { "sudo", "sudo" }),
    [] (const auto& p) { return std::string (p.param.label); });

// Only the exact word "sudo" selects sudo mode; sudo leaves SUDO_USER behind as evidence.
struct SelectCase
{
    const char* label;
    friend void PrintTo (const SelectCase& c, std::ostream* os) { *os << c.label; }
    const char* value;
    bool viaSudo;
};

class ModeSelection : public ::testing::TestWithParam<SelectCase> {};

TEST_P (ModeSelection, OnlyTheExactWordSelectsSudo)
{
    if (! sudoUsable())
        GTEST_SKIP() << "needs /usr/bin/sudo and root";

    test::TempFolder folder;
    test::ScopedEnvironment env;
    env.set ("ZAV_ADMIN_TEST", GetParam().value).unset ("SUDO_USER");

    const auto out = folder / "who";
    juce::String error;
    ASSERT_TRUE (MacAdmin::run ("printf %s \"${SUDO_USER-none}\" > " + MacAdmin::q (out.getFullPathName()), error)) << error;
    EXPECT_EQ (out.loadFileAsString() != "none", GetParam().viaSudo) << out.loadFileAsString();
}

INSTANTIATE_TEST_SUITE_P (Values, ModeSelection, ::testing::Values (
    SelectCase { "exact", "sudo", true },
    SelectCase { "upper_case", "SUDO", false },
    SelectCase { "leading_blank", " sudo", false },
    SelectCase { "trailing_blank", "sudo ", false },
    SelectCase { "noprivs", "noprivs", false },
    SelectCase { "empty", "", false }),
    [] (const auto& p) { return std::string (p.param.label); });
}
