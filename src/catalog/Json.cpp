#include "catalog/Json.h"

namespace
{
    // Follows the parser's reading of the text: strings open with either quote
    // and a backslash escapes the next character, so brackets inside strings
    // are never counted and every bracket the parser would recurse on is.
    bool nestedWithinLimit (const juce::String& text)
    {
        int depth = 0;
        juce::juce_wchar quote = 0;

        for (auto p = text.getCharPointer(); ! p.isEmpty();)
        {
            const auto c = p.getAndAdvance();

            if (quote != 0)
            {
                if (c == '\\')
                {
                    if (p.isEmpty())
                        break;

                    p.getAndAdvance();
                }
                else if (c == quote)
                {
                    quote = 0;
                }
            }
            else if (c == '"' || c == '\'')
            {
                quote = c;
            }
            else if (c == '[' || c == '{')
            {
                if (++depth > maxJsonDepth)
                    return false;
            }
            else if ((c == ']' || c == '}') && depth > 0)
            {
                --depth;
            }
        }

        return true;
    }
}

juce::Result parseJson (const juce::String& text, juce::var& result)
{
    result = juce::var();

    if (! nestedWithinLimit (text))
        return juce::Result::fail ("The JSON text is nested more than " + juce::String (maxJsonDepth) + " levels deep.");

    return juce::JSON::parse (text, result);
}

juce::var parseJson (const juce::String& text)
{
    juce::var result;
    parseJson (text, result);
    return result;
}
