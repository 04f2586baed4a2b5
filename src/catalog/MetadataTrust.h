#pragma once

#include "app/BuildSettings.h"
#include "catalog/SignedMetadata.h"

#include <juce_core/juce_core.h>

/** What this user's computer has accepted from the maker so far: the key
    document it trusts now and the highest metadata serial it has seen,
    kept in one file of the user's data folder ("trust.json", replaced in
    one step), so that a document signed before cannot be served again in
    place of a newer one, nor a replaced signing key be brought back. */
class MetadataTrust
{
public:
    explicit MetadataTrust (juce::File file = defaultFile(), juce::String builtInRoot = buildSettings::updatePublicKey());

    /** Judges a fetched document (signedMetadata::read) against what is kept
        and, when it is accepted, keeps its key document and serial: under a
        lock, over what another process of the user may have kept meanwhile,
        so that the serial kept never goes down. A document accepted whose
        record cannot be written is still used; a record that is there but
        cannot be read refuses every document, with a sentence. Blocks
        briefly; any thread. */
    signedMetadata::Reading take (const juce::var& document, juce::int64 now);

    /** The key document trusted now, for a privileged step that checks a
        signature itself; empty when none was accepted yet. */
    juce::String keys() const;

    /** The highest metadata serial accepted so far; 0 when none. */
    juce::uint64 highestSerial() const;

    static juce::File defaultFile();

private:
    juce::File file;
    juce::String builtInRoot;
};

/** Seconds since 1970 by this computer's clock. */
juce::int64 secondsNow();
