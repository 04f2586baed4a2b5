#pragma once

#include <juce_core/juce_core.h>

#include <functional>

namespace platform
{
    /** The application bundle this process runs from: the nearest folder
        named "*.app" above the real path of the running executable, as it
        was when first asked (the application asks at start, before anything
        can replace it). Invalid when the executable lies in no such folder. */
    juce::File runningBundle();

    /** Where the program lies inside an application folder: the running
        executable's path relative to the running bundle, or, when this
        process runs from none (the publishing command, the tests), where the
        built application keeps it ("zuviver"). */
    juce::String programInBundle();

    /** What the user can do when the system refused to let the application
        folder `app` be changed. */
    juce::String appChangeRefusedSentence (const juce::File& app);

    /** Whether a bundle may be replaced where it lies: a ".app" folder
        outside the folders where update images are opened. */
    bool isReplaceableLocation (const juce::File& bundle);

    /** How update images end: on Linux ".zip", an archive holding the
        "*.app" folder at its top level; on macOS ".dmg", a disk image. */
    juce::String updateImageExtension();

    /** How the caller unpacks an archive into a folder, with its own checks;
        false with the reason when it refuses. Used where images are archives. */
    using ArchiveUnpacker = std::function<bool (const juce::File& archive, const juce::File& folder, juce::String& why)>;

    /** Opens an update image read-only at `mountPoint`, which must not exist
        yet; false, with the reason in `output`, when it cannot. */
    bool attachImage (const juce::File& image, const juce::File& mountPoint, const ArchiveUnpacker& unpack, juce::String& output);

    /** Closes what attachImage opened at `mountPoint`; nothing when nothing is there. */
    void detachImage (const juce::File& mountPoint);

    /** Starts the bundle's program, as the running executable lies in the
        running bundle, once this process has ended: as the current user, in
        a new session, with no descriptors of this process. The wait cannot be
        fooled by a reused process id (it ends when this process's end closes
        a pipe) and gives up after two minutes. False when it cannot be set up. */
    bool restartWhenGone (const juce::File& bundle);
}
