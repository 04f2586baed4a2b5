#pragma once

#include <juce_core/juce_core.h>

/** The most an installer archive may unpack to, and so the most its
    download may take: "ZAV_UNPACK_LIMIT_MB" in megabytes, default 2048. */
juce::int64 unpackLimitBytes();

/** How an unpacking ended. */
enum class Unpacked { whole, refused, tooLarge };

/** Unpacks an archive of bundles into the empty folder `into`, or refuses it
    whole. Before anything is written, the sizes its entries declare are
    added up: more than the limit ("ZAV_UNPACK_LIMIT_MB", in megabytes,
    default 2048) or more than the free space where `into` lies gives
    tooLarge, with `why` saying so ("it unpacks to 3.0 GB, more than the
    2.0 GB allowed"). An entry name that is not safe (see
    zipEntryNamesAreSafe), a name given twice, an entry whose data runs past
    its declared size (the unpacking stops before writing more), a file that
    comes out short or cannot be written whole (a full disk, a damaged
    stream) or an archive JUCE cannot read give refused. Links are made as
    links and nothing is done through them, so nothing outside `into`
    changes; no file times are set. Execute bits are restored from the
    archive's Unix modes. */
Unpacked unpackArchive (const juce::File& zip, const juce::File& into, juce::String& why);

/** The same checks on the whole archive, but only its top-level folder
    `top` is unpacked, to the path `bundle` (on the file system of `folder`,
    whose free space counts and which `why` names), which must not exist yet:
    what lies below `top` lands below `bundle`. Nothing is made when the
    archive holds nothing at `top`; when `top` is a link or a file there,
    that is what is made (checkBundle then refuses it). */
Unpacked unpackBundle (const juce::File& zip, const juce::String& top, const juce::File& bundle, const juce::File& folder, juce::String& why);

/** Whether the archive holds anything at its top-level name `top`. */
bool archiveHolds (const juce::File& zip, const juce::String& top);

/** The same for an update image: true when whole, else false with the reason
    as a phrase ("the archive is damaged or unsafe", or the size's). */
bool unpackImageArchive (const juce::File& zip, const juce::File& into, juce::String& why);

/** Whether an unpacked bundle may be copied into a shared place: it must be a
    real folder whose links all stay inside it. */
enum class BundleState { absent, usable, unsafe };

BundleState checkBundle (const juce::File& bundle);
