/*
 * Picks the app out of an opened update image and refuses it unless it could take the installed
 * one's place. The checks run from the outside in: the number of bundles, the bundle's form, then
 * its program file. The first that fails puts its sentence in `error` and yields an empty File.
 */
#include "update/ImageApp.h"

#include "install/ArchiveUnpack.h"
#include "platform/NativeBinary.h"

juce::File checkedAppInImage (const juce::File& opened, const juce::String& programPath, juce::String& error)
{
    // Exactly one application: which of several the listing shows first is not defined.
    const auto bundles = opened.findChildFiles (juce::File::findDirectories, false, "*.app");

    if (bundles.size() != 1)
    {
        error = "The update file has no app inside.";
        return {};
    }

    // Comes before the program check, so that `programPath` is not followed through a link that
    // leads out of the bundle.
    if (checkBundle (bundles[0]) != BundleState::usable)
    {
        error = "The update is unsafe: its app must be a folder whose links stay inside it.";
        return {};
    }

    // An application that cannot start would replace one that can.
    switch (platform::checkProgram (bundles[0].getChildFile (programPath).getFullPathName().toStdString()))
    {
        case platform::ProgramState::runnable:
            return bundles[0];

        case platform::ProgramState::missing:
            error = "The update is incomplete: its app has no program file at " + programPath + ".";
            break;

        case platform::ProgramState::notExecutable:
            error = "The update is broken: its app's program " + programPath + " is not executable.";
            break;

        case platform::ProgramState::foreign:
            error = "The update does not suit this computer: its app's program " + programPath + " is not a program for this machine.";
            break;
    }

    // Reached from the failing states only, with `error` already set.
    return {};
}
