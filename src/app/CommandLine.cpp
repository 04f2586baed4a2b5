/*
 * Turns the start of the command line into a run mode, and carries out an install, a removal or a
 * roll back as one printable result. runCommand splits the line, finds the product, then branches
 * on the first token. An early return leaves ok false, so its message is printed as a failure.
 */
#include "app/CommandLine.h"

#include "catalog/Product.h"
#include "install/BundleVersion.h"
#include "install/Installed.h"
#include "install/Installer.h"
#include "install/KeptArchives.h"
#include "install/RollBack.h"
#include "install/UserPath.h"

RunMode runModeFor (const juce::String& commandLine)
{
    // The space is part of the match: "--install-zip" with nothing after it gives window mode.
    if (commandLine.startsWith ("--install-zip "))
        return RunMode::install;

    if (commandLine.startsWith ("--remove "))
        return RunMode::remove;

    if (commandLine.startsWith ("--rollback "))
        return RunMode::rollBack;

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

    // addTokens keeps a quoted path with spaces as one token but leaves its quotes on.
    for (auto& token : tokens)
        token = token.unquoted();

    CommandResult result;
    // The name comes last in each form; with no tokens, StringArray gives an empty string here.
    const auto name = tokens[tokens.size() - 1];
    const Product* product = nullptr;

    // The pointer is used after the loop, so products() must return storage that outlives it.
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
        // An unquoted path with a space, as in --install-zip My Archive.zip NAME, makes four
        // tokens and stops here.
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
            // Kept for a later roll back; the version is the one the bundle says it is.
            KeptArchives().keepCopy (*product, bundleVersion (Installed::bundle (*product)), archive);
            // Asked for only after a success; a note replaces the message while ok stays true, so
            // the line still begins with OK.
            const auto note = Installer::loadNote (*product, {});

            if (note.isNotEmpty())
                result.message = note;
        }

        return result;
    }

    if (tokens[0] == "--rollback")
    {
        if (tokens.size() != 2)
        {
            result.message = "Give only the product name after --rollback.";
            return result;
        }

        KeptArchives kept;
        juce::String version;
        result.ok = rollBack (*product, kept, version, result.message);

        if (result.ok)
        {
            const auto note = Installer::loadNote (*product, version);
            result.message = note.isEmpty() ? product->name + " rolled back to " + version + "." : note;
        }

        return result;
    }

    // Reached by whatever matched neither option above, so a new mode needs its own branch before
    // this.
    result.ok = Installer::remove (*product, result.message);
    return result;
}
