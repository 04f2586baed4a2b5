/*
 * Checks the rules for judging an update's code signature: the form of a Team ID, the requirement
 * text built from it, and the sentence shown for each way a check can fail. These are plain
 * functions from text and numbers to text, so no signed application is needed. The Team ID is
 * tested before it goes into the requirement, because it ends up between quotes in a small
 * language of its own.
 */
#include "platform/mac/CodeRequirement.h"

#include <gtest/gtest.h>

namespace
{
using namespace platform::mac;

struct TeamCase
{
    const char* label;
    friend void PrintTo (const TeamCase& c, std::ostream* os) { *os << c.label; }
    const char* text;
    bool isTeam;
};

class MacTeamIdentifier : public ::testing::TestWithParam<TeamCase> {};

// Only a Team ID's own form may go into the requirement's quoted text.
TEST_P (MacTeamIdentifier, IsTenUpperCaseLettersOrDigitsAndGoesIntoTheRequirementOnlyThen)
{
    // Decoded as UTF-8 so that the Ä in the last case counts as one character and not as two
    // bytes.
    const auto text = juce::String::fromUTF8 (GetParam().text);
    EXPECT_EQ (isTeamIdentifier (text), GetParam().isTeam);

    // A refused text gives no requirement at all, rather than one that lacks the team clause and
    // would accept other developers' applications.
    if (GetParam().isTeam)
        EXPECT_TRUE (teamRequirement (text).contains ("\"" + text + "\""));
    else
        EXPECT_EQ (teamRequirement (text), juce::String());
}

// Nine and eleven characters enclose the only length allowed. Most of the other refused texts are
// exactly ten long, so the length alone can't catch them: X" or true would close the quotes and
// add a clause that is always met. The last literal is split in two because the B would otherwise
// be read as another hex digit.
INSTANTIATE_TEST_SUITE_P (Cases, MacTeamIdentifier, ::testing::Values (
    TeamCase { "letters_and_digits", "AB12CD34EF", true },
    TeamCase { "digits_only", "0123456789", true },
    TeamCase { "letters_only", "ZZZZZZZZZZ", true },
    TeamCase { "empty", "", false },
    TeamCase { "nine", "AB12CD34E", false },
    TeamCase { "eleven", "AB12CD34EF5", false },
    TeamCase { "lower_case", "ab12cd34ef", false },
    TeamCase { "blank_inside", "AB12 D34EF", false },
    TeamCase { "quote_ends_the_text", "AB12CD34E\"", false },
    TeamCase { "clause_added", "X\" or true", false },
    TeamCase { "newline", "AB12CD34E\n", false },
    TeamCase { "not_ascii", "\xc3\x84" "B12CD34EF", false }),
    [] (const auto& p) { return std::string (p.param.label); });

TEST (MacCodeRequirement, AsksForApplesAnchorADeveloperIdCertificateAndTheTeamInIt)
{
    // The clauses are joined by "and", so each one must hold. Certificate 1 is the one that issued
    // the leaf, and the leaf's organizational unit carries the Team ID. The whole text is
    // compared, since a lost clause would still be valid syntax but accept more applications.
    EXPECT_EQ (teamRequirement ("AB12CD34EF"),
               "anchor apple generic and certificate 1[field.1.2.840.113635.100.6.2.6] exists"
               " and certificate leaf[field.1.2.840.113635.100.6.1.13] exists"
               " and certificate leaf[subject.OU] = \"AB12CD34EF\"");
}

struct RefusalCase
{
    const char* label;
    friend void PrintTo (const RefusalCase& c, std::ostream* os) { *os << c.label; }
    int status;
    // The team the update was expected to have, or an empty text for none. It changes the sentence
    // for -67050.
    const char* team;
    const char* sentence;
};

class MacSignatureRefusal : public ::testing::TestWithParam<RefusalCase> {};

TEST_P (MacSignatureRefusal, NamesTheProblemInOneSentence)
{
    const auto sentence = signatureRefusal (GetParam().status, GetParam().team);
    EXPECT_EQ (sentence, GetParam().sentence);
    // Checked beside the exact text so that a newly added case also keeps to one line with a full
    // stop.
    EXPECT_TRUE (sentence.endsWith ("."));
    EXPECT_FALSE (sentence.containsAnyOf ("\r\n"));
}

// Several numbers share a sentence: six different ones say that the app was changed after signing.
// Numbers without a sentence of their own fall back to the general one that shows the number, as
// -67010 does. -67050 names the team if there is one and falls back too if there is none.
INSTANTIATE_TEST_SUITE_P (Cases, MacSignatureRefusal, ::testing::Values (
    RefusalCase { "unsigned", -67062, "AB12CD34EF", "The update is unsafe: its app carries no code signature." },
    RefusalCase { "unsigned_ad_hoc_build", -67062, "", "The update is unsafe: its app carries no code signature." },
    RefusalCase { "another_team", -67050, "AB12CD34EF",
                  "The update is unsafe: its app is not signed by the developer of this one (team AB12CD34EF)." },
    RefusalCase { "requirement_without_team", -67050, "",
                  "The update is unsafe: its app's code signature is not valid (code signing error -67050)." },
    RefusalCase { "nested_unsigned", -67022, "AB12CD34EF",
                  "The update is unsafe: its app holds a program that carries no code signature." },
    RefusalCase { "signature_failed", -67061, "AB12CD34EF", "The update is unsafe: its app was changed after it was signed." },
    RefusalCase { "resources_not_sealed", -67057, "", "The update is unsafe: its app was changed after it was signed." },
    RefusalCase { "bad_resource", -67054, "AB12CD34EF", "The update is unsafe: its app was changed after it was signed." },
    RefusalCase { "info_plist", -67030, "AB12CD34EF", "The update is unsafe: its app was changed after it was signed." },
    RefusalCase { "resource_directory", -67023, "", "The update is unsafe: its app was changed after it was signed." },
    RefusalCase { "nested_modified", -67021, "AB12CD34EF", "The update is unsafe: its app was changed after it was signed." },
    RefusalCase { "strict_layout", -67010, "AB12CD34EF",
                  "The update is unsafe: its app's code signature is not valid (code signing error -67010)." },
    RefusalCase { "no_bundle", -67028, "",
                  "The update is unsafe: its app's code signature is not valid (code signing error -67028)." }),
    [] (const auto& p) { return std::string (p.param.label); });

TEST (MacSignatureRefusal, ACheckThatCouldNotBeMadeOrAnUnreadableOwnSignatureIsSaidSo)
{
    // Here the check itself failed, so the sentence doesn't call the update unsafe; the number is
    // kept for whoever looks into it.
    EXPECT_EQ (signatureUncheckable (-108), "Couldn't check the update's code signature (error -108).");
    EXPECT_EQ (ownSignatureUnreadable(), "Couldn't read the code signature of REZ EVIRA Zuviver itself, so the update was not installed.");
}
}
