#pragma once

#include <juce_core/juce_core.h>

#include <vector>

// What needs the administrator's rights, as operations rather than script
// text. Each runs on the calling thread, blocks until it has ended (the
// password prompt included) and asks for the password at most once. On
// failure `error` holds one sentence for the user; a dismissed prompt gives
// the cancel sentence.
namespace platform
{
    /** What the maker signed about an archive: the version and the signature
        (base64), and the maker's key document naming the key that signed it;
        an empty signature when nobody signed it. */
    struct MakersSignature
    {
        juce::String version, signature, keys;
    };

    /** An unpacked bundle folder, checked by the caller, and where it goes. */
    struct BundleMove
    {
        juce::File source, destination;
    };

    /** A product's installer archive and its bundles, unpacked from it and
        checked by the caller. Where the system lets a privileged step check
        the maker's signature itself, the bundles are taken from the archive
        there and not from `bundles`. */
    struct ArchivePlacement
    {
        juce::File archive;
        juce::String productId;
        MakersSignature signedAs;
        /** A version below the one installed (a roll back, or a lower version
            on offer), which the administrator is asked for every time. */
        bool older = false;
        std::vector<BundleMove> bundles;
    };

    /** The application has begun to quit. Where asking for the password
        needs the message thread, which takes no more work from now on, a
        step that has not asked yet ends with "Cancelled." without asking, and
        one waiting for its turn stops waiting, so that the quit, which waits
        for the jobs, never waits for ever. Where the prompt is another
        process's, a step still runs to its answer. Call it on the message thread. */
    void refusePromptsFromNowOn();

    /** Puts the product's bundles in place in the system plug-in folders,
        replacing an earlier copy in one step, owned by the administrator. */
    bool placeBundles (const ArchivePlacement& placement, juce::String& error);

    /** Deletes the product's bundles (the caller's paths of them) from the
        system plug-in folders; a missing one is no failure. */
    bool removeBundles (const juce::String& productId, const juce::Array<juce::File>& bundles, juce::String& error);

    /** Replaces the application folder `app`, which the user may not change,
        with `newApp` (checked by the caller, opened from the update `image`)
        in one step. */
    bool replaceApplication (const juce::File& image, const MakersSignature& signedAs, const juce::File& newApp,
                             const juce::File& app, juce::String& error);
}
