#pragma once

#include <juce_core/juce_core.h>

#include <memory>

namespace platform { class ClaimedFolder; class FolderLock; }

/** How a swap as the current user ended; refused when the system would not
    let the destination change (on a Mac, App Management guards applications). */
enum class Swap { done, copyFailed, inUse, busy, noLockFile, refused, leftAside };

/** A hidden staging folder beside `destination`, with a name of this run's
    own, where a new bundle is made (unpacked or copied) at bundle() and then
    put in place in one step. Holds this user's lock of the destination's
    folder (FolderLock.h) from the start, waiting a while for another run of
    the user's; leftovers of killed runs are mended first. The staging folder
    is claimed while this object lives (TempFiles.h), so that a run of
    another user, or one with another lock, leaves it alone; it goes, and
    with it the old bundle after a swap or a refused new one, when this
    object goes. */
class BundleStaging
{
public:
    explicit BundleStaging (const juce::File& destination);
    ~BundleStaging();

    /** done when the folder is locked and the staging folder made; busy when
        another run held the lock for the whole wait; noLockFile when there
        was no lock to take; copyFailed when the staging folder could not be
        made. */
    Swap state() const noexcept { return made; }

    /** Where the new bundle is to be made: inside the staging folder, on the
        destination's file system; nothing is there yet. */
    juce::File bundle() const;

    /** Gives the new bundle modes of its own, whatever its source had, then
        puts it at the destination in one step: at every moment the old or
        the new bundle is there, whenever this process is killed. Where the
        file system can't exchange, it goes in as moveAsideAndIn says. */
    Swap putInPlace();

private:
    juce::File destination;
    std::unique_ptr<platform::FolderLock> lock;
    std::unique_ptr<platform::ClaimedFolder> staging;
    Swap made = Swap::busy;

    JUCE_DECLARE_NON_COPYABLE (BundleStaging)
};

/** Puts `fresh` at `destination` where the file system can't exchange two
    entries in one step: the old entry goes aside, the new one in, the old
    one then to `fresh`'s path. For the moment between the two moves nothing
    is at `destination`: should this process be killed then, the old entry
    waits under its aside name (see leftAsideSentence), and the next staging
    for `destination` puts it back. A failed move puts it back at once;
    leftAside when even that failed. */
Swap moveAsideAndIn (const juce::File& fresh, const juce::File& destination);

/** What a swap says when the old bundle could not be put back after a
    failed move: where it waits, hidden, and how it comes back. */
juce::String leftAsideSentence (const juce::File& destination);

/** Copies the bundle folder `source` (links as links, execute bits kept)
    into a BundleStaging for `destination` and puts it in place. */
Swap swapBundleDirectly (const juce::File& source, const juce::File& destination);

/** What a swap says when another run held the destination's folder for the whole wait. */
juce::String swapBusySentence (const juce::File& folder);

/** What a swap says when the lock file for the destination's folder could not be made. */
juce::String swapLockSentence (const juce::File& folder);
