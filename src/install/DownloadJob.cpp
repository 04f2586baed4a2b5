#include "install/Installer.h"

#include "catalog/ApiBase.h"
#include "catalog/CatalogFetch.h"
#include "catalog/Json.h"
#include "catalog/MetadataTrust.h"
#include "catalog/Version.h"
#include "install/ArchiveSignature.h"
#include "install/ArchiveUnpack.h"
#include "install/HttpTransfer.h"
#include "install/Installed.h"
#include "install/KeptArchives.h"
#include "install/KeptPart.h"
#include "install/Sha256.h"
#include "platform/Locations.h"

#include <juce_events/juce_events.h>

namespace
{
    // The most of an error answer's body that is kept for its JSON "error".
    constexpr size_t errorBodyLimit = 65536;

    // Left free beside a download, so that an installer never takes the last
    // of the disk from everything else on it.
    constexpr juce::int64 freeSpaceMargin = (juce::int64) 64 << 20;

    juce::String sizeText (juce::int64 bytes)
    {
        return juce::File::descriptionOfSizeInBytes (bytes);
    }

    juce::String requestBody (const Product& product)
    {
        auto* body = new juce::DynamicObject();
        const juce::var request (body);
        body->setProperty ("product", product.id);
        body->setProperty ("platform", platform::word());
        return juce::JSON::toString (request, true);
    }
}

void Installer::clearLeftoverDownloads (const juce::File& privateTemp)
{
    KeptPart::clearOld (privateTemp, {});
}

Installer::Installer() : juce::Thread ("ZAV installer"), apiBaseUrl (apiBase()) {}

Installer::~Installer()
{
    // Never killed: a thread stopped by force in the middle of a placement
    // leaves half-placed bundles and takes the process down. The transfer
    // stops at once when asked; a placement or password prompt under way
    // runs to its answer.
    signalThreadShouldExit();
    waitForThreadToExit (-1);
}

Installer::Offer Installer::offerIn (const juce::var& entry)
{
    const auto size = entry["size"];
    return { entry["version"].toString(), entry["sha256"].toString().toLowerCase(), entry["signature"].toString(),
             size.isInt() || size.isInt64() ? (juce::int64) size : 0, entry["keys"].toString() };
}

void Installer::postProgress (double progress) const
{
    juce::MessageManager::callAsync ([callback = onProgress, progress]
    {
        if (callback)
            callback (progress);
    });
}

void Installer::postDone (bool ok, const juce::String& text, const juce::String& note) const
{
    juce::MessageManager::callAsync ([callback = onDone, ok, text, note]
    {
        if (callback)
            callback (ok, text, note);
    });
}

void Installer::run()
{
    if (offered.version.isEmpty())
        return postDone (false, "No version of " + product.name + " is on offer, so nothing was installed.");

    // With a key built in, only what the maker's metadata signed is fetched:
    // its figures, not the service's headers, decide what is accepted.
    const bool signedOffer = publicKey.isNotEmpty();
    const auto keys = ! signedOffer ? juce::String() : offered.keys.isNotEmpty() ? offered.keys : MetadataTrust().keys();

    if (signedOffer)
    {
        juce::String refusal;

        if (offered.sha256.isEmpty() || offered.size <= 0
            || ! ArchiveSignature::check (keys, product.id, offered.version, offered.sha256, offered.signature, refusal))
            return postDone (false, refusal.isNotEmpty() ? refusal
                                                         : "No signed version of " + product.name + " is on offer, so nothing was installed.");
    }

    const auto tempFolder = platform::privateTempFolder();

    if (tempFolder != juce::File())
        clearLeftoverDownloads (tempFolder);

    juce::String failure;              // set when the transfer is stopped on purpose
    bool isArchive = false, announced = false;
    juce::int64 expectedSize = 0, received = 0;
    juce::int64 bound = 0;             // the most the archive may come to, kept bytes included
    juce::String pastBound;            // what is said when a byte would go past it
    int lastStep = -1;
    juce::String version, expectedDigest;
    KeptPart archive (tempFolder, product.id);
    std::unique_ptr<juce::FileOutputStream> out;
    juce::MemoryOutputStream errorBody;
    Sha256Stream digest;
    bool resumed = false;

    HttpTransfer transfer;
    transfer.shouldCancel = [this] { return threadShouldExit(); };

    transfer.onResponse = [&] (int status, const juce::StringPairArray& headers)
    {
        const auto answer = archive.take (status, headers);

        if (answer == KeptPart::Answer::askAgain)
            return false;

        if (answer == KeptPart::Answer::other)
            return true;

        isArchive = true;
        version = headers["X-ZAV-Version"];
        expectedDigest = signedOffer ? offered.sha256 : headers["X-ZAV-SHA256"].trim().toLowerCase();

        // Unchecked code must never reach the plug-in folders, least of all as root.
        if (expectedDigest.isEmpty())
        {
            failure = "The download could not be verified. Please try again later.";
            return false;
        }

        // A genuine archive of another version, an older one replayed say, is not what was offered.
        if (version != offered.version)
        {
            failure = "The download " + (version.isEmpty() ? juce::String ("names no version") : "is version " + version)
                    + ", not the " + offered.version + " that was offered, so nothing was installed.";
            archive.refuse();
            return false;
        }

        // A rest continues the bytes kept, and the sizes count them.
        out = archive.open();
        received = archive.keptBytes();
        resumed = received > 0;

        if (out == nullptr)
        {
            failure = "Couldn't write a temporary file.";
            return false;
        }

        // Nothing bounds a body but what the job sets: the length announced,
        // what an installer may unpack to, and what the private folder can
        // spare (measured once a whole file has emptied the part).
        const auto limit = unpackLimitBytes();
        const auto room = juce::jmax ((juce::int64) 0, tempFolder.getBytesFreeOnVolume() - freeSpaceMargin);
        announced = headers.containsKey ("Content-Length");

        if (! announced)
        {
            bound = juce::jmin (limit, received + room);
            pastBound = "The download went past the "
                      + (limit <= received + room ? sizeText (limit) + " allowed for an installer"
                                                  : sizeText (room) + " free for it in " + tempFolder.getFullPathName())
                      + ", so it was stopped and nothing was installed.";

            if (signedOffer)
                expectedSize = offered.size;

            if (signedOffer && offered.size <= bound)
            {
                bound = offered.size;
                pastBound = "The download went past the " + sizeText (offered.size)
                          + " that REZ EVIRA signed, so it was stopped and nothing was installed.";
            }

            return true;
        }

        const auto length = headers["Content-Length"].trim().getLargeIntValue();
        expectedSize = bound = received + length;
        pastBound = "The download brought more bytes than it announced, so it was stopped and nothing was installed.";

        if (signedOffer && expectedSize > offered.size)
            failure = "The download is " + sizeText (expectedSize) + ", more than the " + sizeText (offered.size)
                    + " that REZ EVIRA signed, so nothing was installed.";
        else if (expectedSize > limit)
            failure = "The download is " + sizeText (expectedSize) + ", more than the " + sizeText (limit)
                    + " allowed for an installer, so nothing was installed.";
        else if (length > room)
            failure = "The download is " + sizeText (length) + ", more than the " + sizeText (room) + " free for it in "
                    + tempFolder.getFullPathName() + ", so nothing was installed.";

        if (failure.isEmpty())
            return true;

        archive.refuse();
        return false;
    };

    transfer.onData = [&] (const char* data, size_t size)
    {
        if (! isArchive)
        {
            if (errorBody.getDataSize() < errorBodyLimit)
                errorBody.write (data, size);

            return true;
        }

        // Stopped here, in libcurl's write callback, before a byte past the bound is written.
        if ((juce::int64) size > bound - received)
        {
            failure = pastBound;
            archive.refuse();
            return false;
        }

        if (! out->write (data, size))
        {
            failure = "Couldn't write a temporary file.";
            return false;
        }

        digest.add (data, size);
        received += (juce::int64) size;

        // One report per visible step, not one per network read.
        if (expectedSize > 0)
        {
            const auto step = (int) (received * 1000 / expectedSize);

            if (step != lastStep)
            {
                lastStep = step;
                postProgress ((double) received * 0.9 / (double) expectedSize);
            }
        }

        return true;
    };

    HttpTransfer::Request request;
    request.url = apiBaseUrl + "/v1/download";
    request.postBody = requestBody (product);
    HttpTransfer::Outcome outcome;

    // A kept part is continued with a range; when the answer does not continue
    // it, the part is thrown away and the whole file asked for, once.
    do
    {
        request.headers = { "Content-Type: application/json" };
        request.headers.addArray (archive.rangeHeaders());
        outcome = transfer.perform (request);
    }
    while (archive.asksAgain() && ! threadShouldExit());

    if (outcome.cancelled || threadShouldExit())
        return postDone (false, "Cancelled.");

    if (! outcome.connected)
        return postDone (false, serviceUnreachable);

    if (failure.isNotEmpty())
        return postDone (false, failure);

    if (! isArchive)
    {
        const auto code = parseJson (errorBody.toUTF8())["error"].toString();
        return postDone (false, "Download failed (" + (code.isNotEmpty() ? code : juce::String (outcome.status)) + ").");
    }

    out->flush();

    if (! out->getStatus().wasOk())
        return postDone (false, "Couldn't write a temporary file.");

    if (! outcome.complete || ((announced || signedOffer) && received != expectedSize))
        return postDone (false, "The download was interrupted. Please try again.");

    out.reset();

    // The bytes of an earlier run were not seen arriving: a continued part is read whole.
    if ((resumed ? sha256OfFile (archive.getFile()) : digest.finish()) != expectedDigest)
        return postDone (false, "The downloaded file is damaged. Please try again.");

    // A window closed during the download must not go on to place anything.
    if (threadShouldExit())
        return postDone (false, "Cancelled.");

    postProgress (0.95);

    juce::String error;

    // Without a key nothing is checked against the maker's signature, also not by the administrator.
    const auto signedAs = signedOffer ? platform::MakersSignature { version, offered.signature, keys } : platform::MakersSignature {};
    const auto installed = Installed::version (product.id);
    const bool older = installed.isNotEmpty() && installed != "old" && compareVersions (version, installed) < 0;

    if (! placeFromZip (archive.getFile(), product, error, signedAs, older))
        return postDone (false, error);

    if (! Installed::set (product.id, version, error))
        return postDone (false, error);

    KeptArchives().keepDownload (product, version, archive.getFile(), expectedDigest, signedAs.signature);

    // Installed and recorded either way; a plug-in that will not load is told, not undone.
    const auto note = loadNote (product, version);
    postProgress (1.0);
    postDone (true, version, note);
}
