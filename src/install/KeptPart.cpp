/*
 * Decides whether bytes already on disk may be continued, and leaves on disk only what a later job
 * can continue. The constructor measures the kept part, rangeHeaders() asks for what follows it,
 * take() sorts the answer and open() hands out a stream at the right position; the calls need that
 * order, since each relies on `kept`, `identity` or `answer` as the one before left it. After an
 * askAgain the round is run once more without a range. The destructor and clearOld() apply the
 * same test to what is on disk: a readable identity and a size between nothing and the total.
 */
#include "install/KeptPart.h"

#include "catalog/Json.h"
#include "platform/AtomicFile.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace
{
    constexpr const char* partPrefix = "part-";
    constexpr const char* partSuffix = ".zip";
    constexpr const char* identitySuffix = ".json";

    // A job that cannot hold its product's part writes to a file of its own.
    constexpr const char* claimedPrefix = "download_temp";

    // Far above what an identity takes: anything larger was not written here.
    constexpr juce::int64 identityLimit = 4096;

    juce::File partFileOf (const juce::File& folder, const juce::String& productId)
    {
        return folder.getChildFile (partPrefix + productId + partSuffix);
    }
}

juce::File KeptPart::identityFileOf (const juce::File& part)
{
    return part.withFileExtension (identitySuffix);
}

// `identity` is filled before the last checks, so after a false it may hold refused values and
// must not be used.
bool KeptPart::readIdentity (const juce::File& part, Identity& identity)
{
    const auto file = identityFileOf (part);

    // The size is checked before loading, so that an oversized file is never read into memory.
    if (! file.existsAsFile() || file.getSize() > identityLimit)
        return false;

    const auto json = parseJson (file.loadFileAsString());
    const auto product = json["product"], version = json["version"], digest = json["sha256"], size = json["size"];

    // The types are checked because a juce::var converts silently: a missing size would otherwise
    // read as 0. Sizes beyond 32 bits are parsed as int64, smaller ones as int, hence both.
    if (! product.isString() || ! version.isString() || ! digest.isString() || ! (size.isInt() || size.isInt64()))
        return false;

    identity = { product.toString(), version.toString(), digest.toString(), (juce::int64) size };

    // The identity must name the product its file name stands for, so one copied beside another
    // product's part is refused.
    return partFileOf (part.getParentDirectory(), identity.product) == part
        && identity.digest.length() == 64 && identity.digest.containsOnly ("0123456789abcdef")
        && identity.size > 0;
}

void KeptPart::writeIdentity() const
{
    auto* object = new juce::DynamicObject();
    // The var takes the new object over by reference count and frees it at the end.
    const juce::var json (object);
    object->setProperty ("product", identity.product);
    object->setProperty ("version", identity.version);
    object->setProperty ("sha256", identity.digest);
    object->setProperty ("size", identity.size);

    // Without its identity the part is not kept; the download goes on all the same.
    const auto text = juce::JSON::toString (json);
    platform::replaceFileAtomically (identityFileOf (held->getFile()), juce::MemoryBlock (text.toRawUTF8(), text.getNumBytesAsUTF8()));
}

void KeptPart::clearOld (const juce::File& folder, const Limits& limits, juce::Time now)
{
    platform::removeUnclaimedFiles (folder, claimedPrefix, partSuffix);

    // A part whose identity is left without it is cleared under the part's
    // name too, so each name is held while it is looked at.
    juce::StringArray names;

    // "part-x.zip" and "part-x.json" both become "part-x.zip", so a pair is looked at once.
    for (const auto& entry : juce::RangedDirectoryIterator (folder, false, juce::String (partPrefix) + "*", juce::File::findFiles))
        names.addIfNotAlreadyThere (entry.getFile().withFileExtension (partSuffix).getFileName());

    struct Part
    {
        std::unique_ptr<platform::HeldFile> hold;   // null for another job's
        juce::int64 size;
        juce::Time written;
    };

    // The holds last until the return, so no job can take up a part between its measuring and its
    // removal; one starting meanwhile finds it held and writes to a claimed file.
    std::vector<Part> parts;

    for (auto& name : names)
    {
        const auto file = folder.getChildFile (name);
        auto hold = std::make_unique<platform::HeldFile> (file);
        const auto size = file.getSize();
        const auto written = file.getLastModificationTime();

        if (! hold->isHeld())
        {
            parts.push_back ({ nullptr, size, written });
            continue;
        }

        Identity identity;

        if (readIdentity (file, identity) && size > 0 && size < identity.size && written > now - limits.age)
        {
            parts.push_back ({ std::move (hold), size, written });
        }
        else
        {
            // The identity is deleted while the part is still held, so it cannot be one another
            // job has just written.
            identityFileOf (file).deleteFile();
            hold->remove();
        }
    }

    std::sort (parts.begin(), parts.end(), [] (const Part& a, const Part& b) { return a.written > b.written; });
    juce::int64 total = 0;

    for (auto& part : parts)
    {
        // A part that does not fit is not added, so an older, smaller one may still stay. With a
        // limit of 10 and sizes 7, 5 and 2, newest first, the 7 stays, the 5 would make 12 and
        // goes, and the 2 makes 9 and stays.
        if (part.hold != nullptr && total + part.size > limits.totalBytes)
        {
            identityFileOf (part.hold->getFile()).deleteFile();
            part.hold->remove();
        }
        else
        {
            total += part.size;
        }
    }
}

KeptPart::KeptPart (const juce::File& folder, const juce::String& id) : productId (id)
{
    if (folder == juce::File())
        return;

    held = std::make_unique<platform::HeldFile> (partFileOf (folder, productId));

    if (! held->isHeld())
    {
        held.reset();
        claimed = std::make_unique<platform::ClaimedFile> (folder, claimedPrefix, partSuffix);
        return;
    }

    const auto size = held->getFile().getSize();

    // The identity is cleared on failure because readIdentity() may have filled it with values it
    // then refused.
    if (readIdentity (held->getFile(), identity) && size > 0 && size < identity.size)
        kept = size;
    else
        identity = {};
}

// Judges by the record on disk, not by `identity`, which take() may have replaced without open()
// ever writing the new one. The stream from open() must be closed before this, or buffered bytes
// are missing from the size.
KeptPart::~KeptPart()
{
    if (held == nullptr)
        return;

    // Only a part short of the total it belongs to can be continued; an
    // answer refused would only be refused again.
    Identity recorded;
    const auto size = held->getFile().getSize();

    if (! refused && readIdentity (held->getFile(), recorded) && size > 0 && size < recorded.size)
        return;

    identityFileOf (held->getFile()).deleteFile();
    held->remove();
}

juce::File KeptPart::getFile() const
{
    if (held != nullptr)
        return held->getFile();

    if (claimed != nullptr && claimed->isValid())
        return claimed->getFile();

    return {};
}

juce::StringArray KeptPart::rangeHeaders() const
{
    if (kept <= 0)
        return {};

    // Offsets count from 0: with 300 bytes kept, 0 to 299 are here and the request starts at 300.
    return { "Range: bytes=" + juce::String (kept) + "-" };
}

// Needs `held`, which a `kept` above 0 guarantees. The bytes stay until open() truncates them or
// the destructor removes them, but without their record no job continues them.
void KeptPart::throwAway()
{
    identityFileOf (held->getFile()).deleteFile();
    identity = {};
    kept = 0;
    askAgain = true;
}

KeptPart::Answer KeptPart::take (int status, const juce::StringPairArray& headers)
{
    const bool restAsked = kept > 0;
    const auto version = headers["X-ZAV-Version"];
    const auto digest = headers["X-ZAV-SHA256"].trim().toLowerCase();
    const auto length = headers["Content-Length"].trim();

    if (status == 200)
    {
        // Without a Content-Length the size becomes 0; open() then records no identity, and the
        // part cannot outlive this job.
        identity = { productId, version, digest, length.getLargeIntValue() };
        return answer = Answer::whole;
    }

    if (status == 206 && restAsked)
    {
        // The last offset is inclusive: with 300 of 1000 bytes kept, this is "bytes 300-999/1000"
        // and the length must be 700.
        const auto range = "bytes " + juce::String (kept) + "-" + juce::String (identity.size - 1) + "/" + juce::String (identity.size);

        if (headers["Content-Range"] == range && version == identity.version && digest == identity.digest
            && length == juce::String (identity.size - kept))
            return answer = Answer::rest;
    }

    // A rest that would join another file, or a part the service no longer
    // has: the part goes, and the whole file is asked for once.
    if ((status == 206 || status == 416) && restAsked)
    {
        throwAway();
        return answer = Answer::askAgain;
    }

    return answer = Answer::other;
}

bool KeptPart::asksAgain()
{
    return std::exchange (askAgain, false);
}

std::unique_ptr<juce::FileOutputStream> KeptPart::open()
{
    const auto file = getFile();

    if (file == juce::File() || (answer != Answer::whole && answer != Answer::rest))
        return nullptr;

    auto out = std::make_unique<juce::FileOutputStream> (file, 16384);

    if (out->failedToOpen())
        return nullptr;

    if (answer == Answer::rest)
    {
        // JUCE opens an existing file at its end, so another position means the size has changed
        // since it was measured, and appending would leave a gap or an overlap.
        if (out->getPosition() != kept)
            return nullptr;

        return out;
    }

    // Bytes are never left beside an identity they do not belong to.
    if (held != nullptr)
        identityFileOf (file).deleteFile();

    // truncate() cuts at the current position, so the move to 0 has to come first.
    if (! out->setPosition (0) || ! out->truncate().wasOk())
        return nullptr;

    if (held != nullptr && identity.size > 0)
        writeIdentity();

    return out;
}
