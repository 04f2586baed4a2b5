#pragma once

#include "platform/TempFiles.h"

#include <juce_core/juce_core.h>

#include <memory>

/** The file the download job writes an installer archive into: the kept part
    of the product's download in the private temporary folder, so that a
    transfer cut off (a dropped connection, a stop asked for, a killed process)
    goes on from where it stopped at the next install of the same version.

    The part is "part-ID.zip", the bytes received so far; "part-ID.json" beside
    it records what they belong to (product, version, digest, total size),
    written before the first byte. One job at a time holds a product's part;
    another one meanwhile writes to a claimed temporary file of its own that
    goes with it. A part outlives its job only while it is shorter than the
    total it belongs to, and never after an answer the job refused: a
    complete transfer, checked or damaged, and a refused one leave nothing
    behind. */
class KeptPart
{
public:
    /** How much the parts of all products may keep. */
    struct Limits
    {
        juce::int64 totalBytes = (juce::int64) 2 << 30;          // together; the oldest go first
        juce::RelativeTime age = juce::RelativeTime::days (7);   // a part unwritten this long is stale
    };

    /** Holds the product's part in `folder` (an invalid File: nothing can be
        written). */
    KeptPart (const juce::File& folder, const juce::String& productId);
    ~KeptPart();

    /** The request header asking for the rest of the kept part
        ("Range: bytes=N-"); none when nothing is kept. */
    juce::StringArray rangeHeaders() const;

    enum class Answer
    {
        whole,     // the whole file comes: the part starts again from nothing
        rest,      // exactly the rest of the kept part comes: it is appended
        askAgain,  // a 416, or a rest that belongs to another file: the part is thrown away
        other      // no archive, such as an error answer
    };

    /** What an answer's status and headers mean for the part. A rest counts
        only as a 206 whose Content-Range is "bytes N-(total-1)/total" for the
        kept N and total, with the kept version and digest and the rest's
        length. */
    Answer take (int status, const juce::StringPairArray& headers);

    /** Once after an answer that asked for it: the request is to be sent
        again, now without a range. */
    bool asksAgain();

    /** After a whole or a rest answer, the stream that writes at the part's
        end: for a whole file the part is emptied first and its identity
        recorded. nullptr when the part cannot be written. */
    std::unique_ptr<juce::FileOutputStream> open();

    /** The answer taken is refused: neither what came of it nor the part it
        would continue is kept for a later job. */
    void refuse() noexcept { refused = true; }

    /** The bytes kept that the answer taken continues; 0 for a whole file. */
    juce::int64 keptBytes() const noexcept { return answer == Answer::rest ? kept : 0; }

    /** The file written, complete once the transfer is. */
    juce::File getFile() const;

    /** Deletes what no job holds in `folder`: the claimed files of killed
        jobs, the parts that are stale, unreadable or complete, and then,
        newest first, the parts past the space limit. Parts other jobs hold
        count towards the limit, but stay. */
    static void clearOld (const juce::File& folder, const Limits& limits, juce::Time now = juce::Time::getCurrentTime());

private:
    struct Identity
    {
        juce::String product, version, digest;
        juce::int64 size = 0;
    };

    static juce::File identityFileOf (const juce::File& part);
    static bool readIdentity (const juce::File& part, Identity& identity);
    void writeIdentity() const;
    void throwAway();

    juce::String productId;
    std::unique_ptr<platform::HeldFile> held;
    std::unique_ptr<platform::ClaimedFile> claimed;
    Identity identity;      // of the kept bytes, then of the answer taken
    juce::int64 kept = 0;   // bytes of `identity` kept from earlier jobs
    Answer answer = Answer::other;
    bool askAgain = false;
    bool refused = false;

    JUCE_DECLARE_NON_COPYABLE (KeptPart)
};
