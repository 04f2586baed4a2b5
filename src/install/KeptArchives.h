#pragma once

#include "catalog/Product.h"

#include <juce_core/juce_core.h>

/** The installer archives kept so that a product can go back one version:
    for each product the archive of the version installed now and of the one
    installed before it, in a folder only the user may enter, listed with
    their versions, digests and sizes in kept.json beside them. A newer
    install makes the current archive the earlier one and lets the one before
    go. All of them together stay under a size limit, the archives kept
    longest ago going first.

    Keeping is best effort: it never fails an install, and whatever it could
    not finish (a full disk, a killed process) is cleared the next time. An
    archive is used only after its digest has been checked again. Safe to
    use from several threads; the record is changed under a lock, while
    archives are copied and checked outside it, so two keeps at the same
    moment may lose one of their archives, never list a wrong one. */
class KeptArchives
{
public:
    /** The most the user's kept archives take in all. */
    static constexpr juce::int64 sizeLimit = (juce::int64) 1 << 30;

    /** The user's: "kept" in the application's part of the user's data folder. */
    KeptArchives();

    /** Kept in `folder` (made when needed, the user's alone), at most `limitBytes` in all. */
    KeptArchives (const juce::File& folder, juce::int64 limitBytes);

    /** After `version` of the product was installed from the application's
        own download, which matched `digest` and carried the maker's
        `signature` (empty when none was checked): keeps it under a second
        name where the two folders share a file system, else as a copy, with
        the signature beside it, so that a roll back is checked like any
        placement. The download must not change afterwards. */
    void keepDownload (const Product& product, const juce::String& version, const juce::File& download, const juce::String& digest,
                       const juce::String& signature = {});

    /** After `version` of the product was installed from an archive of the
        user's: keeps a copy, with the digest taken then. With an empty
        version nothing new is kept, but what was current becomes the earlier
        version all the same. */
    void keepCopy (const Product& product, const juce::String& version, const juce::File& archive);

    /** The version installed before the current one, when its archive is kept; else empty. */
    juce::String earlierVersion (const juce::String& productId) const;

    /** The kept archive of the earlier version, that version and the maker's
        signature kept with it (empty when none was), once its digest has
        been checked again. False, with a sentence for the user, when there
        is none or it has changed since it was kept; nothing is changed then. */
    bool earlierArchive (const Product& product, juce::File& archive, juce::String& version, juce::String& signature,
                         juce::String& error) const;

    /** After the product went back to its earlier version: that archive is
        the current one now, and the later one is let go, so that the next
        install from the service goes forward as usual and can be rolled back
        again. */
    void rolledBack (const Product& product);

    /** The file listing what is kept. */
    juce::File recordFile() const;

private:
    void keep (const Product& product, const juce::String& version, const juce::File& source,
               const juce::String& digest, const juce::String& signature, bool mayLink);

    const juce::File folder;
    const juce::int64 limit;
};
