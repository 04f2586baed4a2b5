#include "ToolOptions.h"

#include <iostream>

std::optional<int> answerOptions (int argc, char** argv, const juce::String& program, const juce::String& usage,
                                  const juce::StringArray& valued)
{
    for (int i = 1; i < argc; ++i)
    {
        const juce::String argument (argv[i]);

        if (argument == "--help" || argument == "-h")
        {
            std::cout << usage << std::flush;
            return 0;
        }

        if (valued.contains (argument))
            ++i;
        else if (argument.startsWithChar ('-'))
        {
            std::cerr << program << " has no option " << argument << ".\n" << usage << std::flush;
            return 2;
        }
    }

    return std::nullopt;
}
