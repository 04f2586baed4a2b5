/*
 * Checks that MacAdmin::q wraps text in single quotes so that a shell reads it as one literal
 * word, even when it is empty or holds quotes.
 */
#include "install/MacAdmin.h"

#include <gtest/gtest.h>


namespace
{
struct QuoteCase
{
    const char* label;
    // GoogleTest finds this by the argument's type and prints the label in place of raw bytes.
    friend void PrintTo (const QuoteCase& c, std::ostream* os) { *os << c.label; }
    const char* text;
    const char* quoted;
};

class Quoting : public ::testing::TestWithParam<QuoteCase> {};

TEST_P (Quoting, MakesOneShellWord)
{
    EXPECT_EQ (MacAdmin::q (juce::String::fromUTF8 (GetParam().text)), juce::String::fromUTF8 (GetParam().quoted));
}

// A quote can't stand inside single quotes, so a'b closes them, adds \' and reopens them.
INSTANTIATE_TEST_SUITE_P (Cases, Quoting, ::testing::Values (
    QuoteCase { "empty", "",                    "''" },
    QuoteCase { "single_quote", "a'b",                 "'a'\\''b'" },
    QuoteCase { "blank", "/Library/My Plug",    "'/Library/My Plug'" },
    QuoteCase { "shell_magic", "say \"hi\" $HOME \\n", "'say \"hi\" $HOME \\n'" },
    QuoteCase { "only_quotes", "''",                  "''\\'''\\'''" },
    QuoteCase { "non_ascii", "Zoë · ünï",           "'Zoë · ünï'" }),
    [] (const auto& p) { return std::string (p.param.label); });
}
