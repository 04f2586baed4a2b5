#pragma once

#include <juce_core/juce_core.h>

/** Unpacks an archive of bundles into the empty folder `into`, or refuses it
    whole: an entry name that is not safe (see zipEntryNamesAreSafe), a file
    that comes out short (a full disk, a damaged stream) or an archive JUCE
    cannot read all give false. Execute bits are restored from the archive's
    Unix modes, inside the folder only. */
bool unpackArchive (const juce::File& zip, const juce::File& into);

/** Whether an unpacked bundle may be copied into a shared place: it must be a
    real folder whose links all stay inside it. */
enum class BundleState { absent, usable, unsafe };

BundleState checkBundle (const juce::File& bundle);
