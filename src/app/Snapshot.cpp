#include "app/Snapshot.h"

#include "platform/AtomicFile.h"

bool writeSnapshot (juce::Component& component, const juce::File& output, juce::String& error)
{
    const auto image = component.createComponentSnapshot (component.getLocalBounds(), true, 1.0f);
    juce::MemoryOutputStream png;

    // Encoded in memory and put in place whole, so that a full disk or a
    // killed process never leaves a cut-off picture under the name.
    if (! juce::PNGImageFormat().writeImageToStream (image, png)
        || ! platform::replaceFileAtomically (output, png.getMemoryBlock()))
    {
        error = "Couldn't write the snapshot to " + output.getFullPathName() + ".";
        return false;
    }

    return true;
}
