/*
 * Fetches the offered image, verifies it and hands it to replaceBundle(). downloadAndInstall()
 * copies what the work needs into a Job and launches one background job, which checks the
 * signature, downloads, compares the digest and then replaces the app, or stops before that in a
 * dry run. Progress and result travel back as posted calls that test `alive` before they touch the
 * object, so its state changes on the message thread only.
 */
#include "update/SelfUpdate.h"

#include "app/BuildSettings.h"
#include "catalog/MetadataTrust.h"
#include "install/HttpTransfer.h"
#include "install/Sha256.h"
#include "install/UserPath.h"
#include "platform/AppBundle.h"
#include "platform/Locations.h"
#include "update/UpdateSignature.h"

#include <juce_events/juce_events.h>

namespace
{
    // No application image comes near this; without a size announced anywhere
    // it is what a download may take before it is given up.
    constexpr juce::int64 largestImage = juce::int64 (2) << 30;

    // Shared by the file name and the clean-up pattern, so images of other versions are found too.
    constexpr const char* imagePrefix = "DED-UDUDA-Vodariz-";

    // A snapshot of the offer and settings, taken before the launch, so that the background thread
    // does not read members the message thread may change.
    struct Job
    {
        juce::String url, digest, version, signature, publicKey, keys;
        juce::int64 size = 0;
        juce::File image, app;
        bool dryRun = false;
    };

    /** Downloads into `job.image`; an empty result means success, else the sentence. */
    juce::String download (const Job& job, const std::shared_ptr<std::atomic<bool>>& alive,
                           const std::function<void (double)>& progress)
    {
        juce::FileOutputStream out (job.image, 16384);

        if (out.failedToOpen())
            return "Couldn't write the update file.";

        int status = 0;
        juce::int64 total = 0, received = 0;
        bool writeFailed = false, tooLong = false;
        // No real step is -1, so the first block received is reported even at step 0.
        int lastStep = -1;

        HttpTransfer transfer;
        transfer.shouldCancel = [&] { return ! *alive; };

        transfer.onResponse = [&] (int code, const juce::StringPairArray& headers)
        {
            status = code;
            const auto announced = headers["Content-Length"].trim().getLargeIntValue();
            // `total` only scales the progress; the limit on what is accepted comes from job.size
            // and largestImage.
            total = announced > 0 ? announced : job.size;
            return code == 200 || code == 0;
        };

        transfer.onData = [&] (const char* data, size_t n)
        {
            // Counted before it is written, so the block that passes the limit never reaches the
            // file.
            received += (juce::int64) n;

            // The manifest's size is a promise: more than it is refused at once.
            if ((job.size > 0 && received > job.size) || received > largestImage)
            {
                tooLong = true;
                return false;
            }

            if (! out.write (data, n))
            {
                writeFailed = true;
                return false;
            }

            if (total > 0)
            {
                // Progress goes out in thousandths, not per block, to keep the message queue
                // short. With 12,345,678 of 50,000,000 bytes the step is 246, and the next report
                // comes at 247. Multiplying first is fine in 64 bits, as `received` stays within
                // largestImage.
                const auto step = (int) (received * 1000 / total);

                if (step != lastStep)
                {
                    lastStep = step;
                    progress ((double) received / (double) total);
                }
            }

            return true;
        };

        HttpTransfer::Request request;
        request.url = job.url;
        const auto outcome = transfer.perform (request);

        // Asked first, because a cancelled transfer could otherwise pass for a failed connection.
        if (! *alive)
            return "Cancelled.";

        if (! outcome.connected || ! (status == 200 || status == 0))
            return "Couldn't download the update (" + juce::String (status) + ").";

        out.flush();

        // Comes before the size check: a failed write also stops the transfer, and a full disk
        // should not be reported as a damaged file.
        if (writeFailed || ! out.getStatus().wasOk())
            return "Couldn't write the update file.";

        if (tooLong || ! outcome.complete || (job.size > 0 && received != job.size))
            return "The update file was damaged. Try again.";

        return {};
    }
}

bool SelfUpdate::downloadAndInstall (std::function<void()> onProgress, std::function<void (bool, juce::String)> onDone)
{
    if (progress >= 0.0 || ! available())
        return false;

    const auto temp = platform::privateTempFolder();

    const auto e = entry();
    Job job;
    job.url = e["url"].toString();
    // Lower case, because the digest is later compared as exact text.
    job.digest = e["sha256"].toString().toLowerCase();
    job.version = latestVersion();
    // A size that is no positive whole number below the cap counts as unknown.
    const auto size = e["size"];
    // The number 5000000 is taken as it is; the text "5000000" becomes 0, which leaves
    // largestImage as the only limit.
    const auto announced = size.isInt() || size.isInt64() ? (juce::int64) size : juce::int64 (0);
    job.size = announced > 0 && announced <= largestImage ? announced : 0;
    job.dryRun = isEnvironmentSet ("ZAV_UPDATE_DRYRUN");
    job.signature = e["signature"].toString();
    job.publicKey = publicKey;
    // The keys that came with accepted metadata are preferred; the stored ones serve when the
    // entry carries none.
    job.keys = publicKey.isEmpty() ? juce::String()
             : e["keys"].toString().isNotEmpty() ? e["keys"].toString() : MetadataTrust (MetadataTrust::defaultFile(), publicKey).keys();
    job.app = app;

    // In the user's own private folder, never under a guessable name in a
    // shared one; images that earlier runs left behind go first.
    if (temp != juce::File())
    {
        // The progress test above ensures that no download of this object is still writing one of
        // these.
        for (const auto& old : temp.findChildFiles (juce::File::findFiles, false, juce::String (imagePrefix) + "*"))
            old.deleteFile();

        job.image = temp.getChildFile (juce::File::createLegalFileName (imagePrefix + job.version) + platform::updateImageExtension());
    }

    const auto launched = downloadJob.start ([this, job, flag = alive, onProgress, onDone]
    {
        const auto report = [this, flag, onDone, job] (bool ok, const juce::String& text)
        {
            juce::MessageManager::callAsync ([this, flag, onDone, job, ok, text]
            {
                // Tested on the message thread, where the object also goes, so it cannot vanish
                // between this test and the lines below.
                if (! *flag)
                    return;

                // Idle again before onDone runs, so the callback sees the finished state and may
                // start another attempt.
                progress = -1.0;

                if (! ok)
                    error = text;
                else if (! job.dryRun)
                    installedVersion = job.version;

                if (onDone)
                    onDone (ok, job.dryRun && ok ? "dry run: " + job.image.getFullPathName() : text);
            });
        };

        if (job.image == juce::File())
            return report (false, "Couldn't write the update file.");

        // The digest guards the transfer; only the maker's signature over it
        // guards against a site that was taken over. Checked before anything
        // is fetched: what it signs is known from the offer.
        if (job.publicKey.isNotEmpty()
            && ! UpdateSignature::holds (job.keys, platform::word(), job.version, job.digest, job.signature))
            return report (false, "The update is not signed by REZ EVIRA, so it was not installed.");

        job.image.deleteFile();

        const auto failure = download (job, flag, [this, flag, onProgress] (double fraction)
        {
            juce::MessageManager::callAsync ([this, flag, onProgress, fraction]
            {
                // A progress call that arrives after the result is dropped; it would otherwise
                // make the update look under way again.
                if (! *flag || progress < 0.0)
                    return;

                // Stays below 1 because the digest check and the replacement are still to come
                // once the last byte is in.
                progress = juce::jlimit (0.0, 0.99, fraction);

                if (onProgress)
                    onProgress();
            });
        });

        // The owner is going, so the partial image is removed and nothing is reported.
        if (! *flag)
        {
            job.image.deleteFile();
            return;
        }

        if (failure.isNotEmpty())
        {
            job.image.deleteFile();
            return report (false, failure);
        }

        buildSettings::reached ("update-checks");

        if (job.digest.isEmpty() || sha256OfFile (job.image) != job.digest)
        {
            job.image.deleteFile();
            return report (false, "The update file was damaged. Try again.");
        }

        // Nothing is put in place for a window that closed during the checks.
        if (! *flag)
        {
            job.image.deleteFile();
            return;
        }

        // Placed after the signature and digest checks, so a dry run covers both. The image is
        // kept, as its path is the result.
        if (job.dryRun)
            return report (true, {});

        juce::String appPath, replaceError;
        const auto signedAs = job.publicKey.isNotEmpty() ? platform::MakersSignature { job.version, job.signature, job.keys }
                                                         : platform::MakersSignature {};
        // Blocks this thread until the swap has ended; `flag` is not consulted from here on.
        const auto replaced = replaceBundle (job.app, job.image, appPath, replaceError, signedAs);
        job.image.deleteFile();
        report (replaced, replaced ? appPath : replaceError);
    });

    if (! launched)
        return false;

    // Set after the launch, so a failed one leaves the state untouched. Calls posted by the job
    // cannot run before this function has returned to the message loop, so they find the progress
    // at 0, not at -1.
    progress = 0.0;
    error.clear();
    return true;
}
