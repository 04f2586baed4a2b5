/*
 * Pins down the depth limit of parseJson, which refuses text nested deeper than maxJsonDepth and
 * leaves the rest to the parser. The depth cases build their texts with the two helpers and say
 * whether each is accepted; the value must be void exactly when it is refused.
 */
#include "catalog/Json.h"

#include <gtest/gtest.h>

namespace
{
juce::String repeated (const juce::String& text, int times)
{
    return juce::String::repeatedString (text, times);
}

// For example, nested (3) gives [[[]]], which is three levels deep and well formed.
juce::String nested (int depth)
{
    return repeated ("[", depth) + repeated ("]", depth);
}

struct DepthCase
{
    const char* label;
    juce::String text;
    bool accepted;
    friend void PrintTo (const DepthCase& c, std::ostream* os) { *os << c.label; }
};

class JsonDepth : public ::testing::TestWithParam<DepthCase> {};
}

TEST_P (JsonDepth, DeepTextIsRefusedBeforeTheParserSeesIt)
{
    juce::var value;
    const auto result = parseJson (GetParam().text, value);

    EXPECT_EQ (result.wasOk(), GetParam().accepted) << result.getErrorMessage();
    EXPECT_EQ (value.isVoid(), ! GetParam().accepted);
}

// Brackets inside a string are text and don't count as depth. After an escaped quote the string is
// still open, but after an escaped backslash the quote closes it and the 1000 brackets are real.
// Leading closing brackets must not push the count below zero, or they would hide the depth that
// follows.
INSTANTIATE_TEST_SUITE_P (Cases, JsonDepth, ::testing::Values (
    DepthCase { "at_the_limit",           nested (maxJsonDepth),                                  true },
    DepthCase { "one_beyond",             nested (maxJsonDepth + 1),                              false },
    DepthCase { "arrays_unclosed",        repeated ("[", 200000),                                 false },
    DepthCase { "objects_unclosed",       repeated ("{\"a\":", 200000),                           false },
    DepthCase { "brackets_in_a_string",   "{\"a\": \"" + repeated ("[{", 1000) + "\"}",           true },
    DepthCase { "brackets_in_single_quotes", "['" + repeated ("[", 1000) + "']",                  true },
    DepthCase { "escaped_quote_keeps_the_string_open", "[\"\\\"" + repeated ("[", 1000) + "\"]", true },
    DepthCase { "escaped_quote_then_real_brackets", "[\"\\\\\"" + repeated ("[", 1000) + "]",     false },
    DepthCase { "closing_brackets_first", repeated ("]", 1000) + nested (maxJsonDepth + 1),       false }),
    [] (const auto& p) { return std::string (p.param.label); });

TEST (Json, ReadsWhatTheParserReads)
{
    const auto value = parseJson ("{\"products\": [{\"id\": \"velvet-drift\", \"version\": \"1.2.0\"}]}");
    EXPECT_EQ (value["products"][0]["version"].toString(), "1.2.0");
    // This form returns no error, so a void value is the only sign of failure.
    EXPECT_TRUE (parseJson ("not json").isVoid());
}
