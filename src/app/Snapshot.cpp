#include "app/Snapshot.h"

bool writeSnapshot (juce::Component& component, const juce::File& output, juce::String& error)
{
    const auto image = component.createComponentSnapshot (component.getLocalBounds(), true, 1.0f);
    const auto failed = [&]
    {
        error = "Couldn't write the snapshot to " + output.getFullPathName() + ".";
        return false;
    };

    if (output.isDirectory() || ! output.getParentDirectory().isDirectory())
        return failed();

    // Beside the target, so that a full disk or a killed process never leaves a half-written picture under its name.
    juce::TemporaryFile temporary (output);

    {
        juce::FileOutputStream out (temporary.getFile(), 16384);

        if (out.failedToOpen() || ! juce::PNGImageFormat().writeImageToStream (image, out))
            return failed();

        out.flush();

        if (! out.getStatus().wasOk())
            return failed();
    }

    if (! temporary.overwriteTargetFileWithTemporary())
        return failed();

    return true;
}
