#include "app/CommandLine.h"

#include "catalog/Product.h"
#include "install/Installer.h"
#include "install/UserPath.h"

RunMode runModeFor (const juce::String& commandLine)
{
    if (commandLine.startsWith ("--install-zip "))
        return RunMode::install;

    if (commandLine.startsWith ("--remove "))
        return RunMode::remove;

    if (commandLine.startsWith ("--snapshot "))
        return RunMode::snapshot;

    return RunMode::window;
}

juce::String CommandResult::line() const
{
    return juce::String (ok ? "OK" : "FAILED") + " " + message + "\n";
}

CommandResult runCommand (const juce::String& commandLine)
{
    juce::StringArray tokens;
    tokens.addTokens (commandLine, " \n\r\t", "\"");

    for (auto& token : tokens)
        token = token.unquoted();

    CommandResult result;
    const auto name = tokens[tokens.size() - 1];
    const Product* product = nullptr;

    for (auto& p : products())
        if (p.name == name)
            product = &p;

    if (product == nullptr)
    {
        result.message = "unknown product " + name;
        return result;
    }

    if (tokens[0] == "--install-zip")
    {
        if (tokens.size() != 3)
        {
            result.message = "Give the installer archive and then the product name after --install-zip.";
            return result;
        }

        const auto archive = fileFromUserPath (tokens[1]);

        if (! archive.existsAsFile())
        {
            result.message = "There is no installer archive at " + archive.getFullPathName() + ".";
            return result;
        }

        result.ok = Installer::placeFromZip (archive, *product, result.message);

        if (result.ok)
        {
            const auto problem = Installer::loadProblem (*product);

            if (problem.isNotEmpty())
                result.message = Installer::notLoadingSentence (*product, {}, problem);
        }

        return result;
    }

    result.ok = Installer::remove (*product, result.message);
    return result;
}
