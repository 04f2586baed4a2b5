/*
 * Screens a tool's arguments before its real work and prints its error sentences; the plain ints
 * returned are exit statuses, and an empty optional from answerOptions lets the tool go on.
 */
#include "ToolOptions.h"

#include <iostream>

std::optional<int> answerOptions (int argc, char** argv, const juce::String& program, const juce::String& usage,
                                  const juce::StringArray& valued, const juce::StringArray& flags)
{
    for (int i = 1; i < argc; ++i)
    {
        const juce::String argument (argv[i]);

        if (argument == "--help" || argument == "-h")
        {
            std::cout << usage << std::flush;
            return 0;
        }

        // The value is stepped over unread, so one that starts with "-" or even reads "--help" is
        // accepted.
        if (valued.contains (argument))
            ++i;
        else if (argument.startsWithChar ('-') && ! flags.contains (argument))
        {
            std::cerr << program << " has no option " << argument << ".\n" << usage << std::flush;
            return 2;
        }
    }

    return std::nullopt;
}

std::optional<int> dayCount (const juce::String& text, int most)
{
    // Nine digits at most, up to 999999999, keep getIntValue within an int; the first-digit test
    // refuses both "0" and "007".
    if (text.isEmpty() || text.length() > 9 || ! text.containsOnly ("0123456789") || text[0] == '0')
        return std::nullopt;

    const auto days = text.getIntValue();
    return days <= most ? std::optional<int> (days) : std::nullopt;
}

int toolFailed (const juce::String& sentence)
{
    std::cerr << sentence << std::endl;
    return 1;
}

int usageMistake (const juce::String& sentence, const juce::String& usage)
{
    std::cerr << sentence << "\n" << usage << std::flush;
    return 2;
}
