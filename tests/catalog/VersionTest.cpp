/*
 * Compares pairs of version strings from a table, each pair in both directions. The table fixes
 * the rules: parts are compared as numbers, missing or empty parts count as zero, and text after a
 * part's digits is ignored.
 */
#include "catalog/Version.h"

#include <gtest/gtest.h>

namespace
{
struct VersionCase
{
    const char* label;
    const char* a;
    const char* b;
    int expected;   // sign of compareVersions (a, b)
    // GoogleTest finds this by argument-dependent lookup and prints the label instead of the
    // struct's raw bytes.
    friend void PrintTo (const VersionCase& c, std::ostream* os) { *os << c.label; }
};

class Versions : public ::testing::TestWithParam<VersionCase> {};

// Cuts a result down to -1, 0 or 1, so the tests don't depend on its size: for 7 it is 1 - 0, for
// -7 it is 0 - 1.
int sign (int x) { return (x > 0) - (x < 0); }

TEST_P (Versions, CompareNumericallyPartByPart)
{
    const auto& c = GetParam();
    EXPECT_EQ (sign (compareVersions (c.a, c.b)), c.expected);
    EXPECT_EQ (sign (compareVersions (c.b, c.a)), -c.expected) << "the order is antisymmetric";
}

// "0.1.10" beats "0.1.4" because 10 > 4, though as text "1" sorts before "4". The 20-digit parts
// exceed 64 bits, so they can't be compared by converting them to an integer. Labels become test
// names, so they must be unique and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P (Cases, Versions, ::testing::Values (
    VersionCase { "equal",              "0.1.4",    "0.1.4", 0 },
    VersionCase { "patch_newer",        "0.1.5",    "0.1.4", 1 },
    VersionCase { "minor_newer",        "0.2",      "0.1.4", 1 },
    VersionCase { "major_newer",        "1",        "0.1.4", 1 },
    VersionCase { "extra_part_newer",   "0.1.4.1",  "0.1.4", 1 },
    VersionCase { "older_patch",        "0.1.3",    "0.1.4", -1 },
    VersionCase { "older_minor",        "0.0.9",    "0.1.4", -1 },
    VersionCase { "shorter_older",      "0.1",      "0.1.4", -1 },
    VersionCase { "numeric_not_text",   "0.1.10",   "0.1.4", 1 },
    VersionCase { "leading_zero",       "0.1.04",   "0.1.4", 0 },
    VersionCase { "trailing_zero_part", "0.1.4.0",  "0.1.4", 0 },
    VersionCase { "trailing_dot",       "0.1.4.",   "0.1.4", 0 },
    VersionCase { "suffix_ignored",     "0.2-beta", "0.1.4", 1 },
    VersionCase { "leading_letter",     "v1.0",     "0.1.4", -1 },
    VersionCase { "empty",              "",         "0.1.4", -1 },
    VersionCase { "double_dot",         "1..2",     "1.0.2", 0 },
    VersionCase { "part_beyond_int",    "0.1.2024061112", "0.1.4", 1 },
    VersionCase { "huge_parts",         "1.99999999999999999999", "1.99999999999999999998", 1 },
    VersionCase { "huge_leading_zeros", "1.000000000000000000007", "1.7", 0 },
    VersionCase { "negative_part",      "0.-1",     "0.0", -1 },
    VersionCase { "blank_and_sign",     "0. +5",    "0.5", 0 }),
    [] (const auto& p) { return std::string (p.param.label); });
}
