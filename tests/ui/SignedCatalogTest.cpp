/*
 * Opens the panel window on a running service whose release folder holds a signed document,
 * changes that document, its key list, an archive or the plain manifest, and checks what the
 * window says, offers and installs. A test calls serve first, as that fills and signs the folder,
 * and then opens the window or presses Refresh to have the changed files read. What the window has
 * accepted is also kept by MetadataTrust outside the window, so it still counts for a window
 * opened later. Refusals are told apart by their sentences.
 */
#include "ReleaseMetadata.h"
#include "catalog/Json.h"
#include "catalog/MetadataTrust.h"
#include "catalog/SignedMetadata.h"
#include "install/Ed25519.h"
#include "platform/Locations.h"
#include "support/PanelFixture.h"
#include "support/UpdateKey.h"
#include "support/ZipMaker.h"

#include <ctime>

// The window with a key built in, against the real service: the catalog and
// the update offer come from the maker's signed metadata alone.
namespace
{
// The helpers reach the release folder through service, so serve must have run before they are
// used, and again after service was reset. They work on the files the service hands out: what a
// test changes on disk is what the next refresh gets.
struct SignedCatalog : test::PanelFixture
{
    const juce::String id = "velvet-drift";

    // Worked out anew on each call, because a test may reset service and serve again; a path kept
    // from before could point into the earlier release folder.
    juce::File document() const { return ReleaseMetadata::documentFor (service->releases.path(), platform::word()); }

    // Signs the release folder again as zav-sign-release does, with `signer`.
    void signAgain (const juce::String& signer)
    {
        // Two steps in a fixed order: signArchives fills products from the archives lying in the
        // folder, then write puts them into a new document together with the manifest's
        // application entry. A failed ASSERT leaves only this helper, so the calling test records
        // the failure but runs on.
        juce::Array<juce::var> products;
        juce::String error;
        ReleaseMetadata::Parts parts;
        ASSERT_TRUE (ReleaseMetadata::signArchives (service->releases.path(), platform::word(), signer, products, error)) << error;
        parts.products = products;
        parts.app = ReleaseMetadata::manifestEntry (service->releases.path(), platform::word());
        ASSERT_TRUE (ReleaseMetadata::write (service->releases.path(), platform::word(), signer, ReleaseMetadata::defaultValidDays, parts, error)) << error;
    }

    // "Refresh", until both the catalog and the update check have answered.
    void refreshed (MainComponentProbe& p)
    {
        // Both counts are taken before the click. Taken after it, they could already include the
        // new answer, and the wait for a higher count would run out.
        const auto catalogs = p.catalogAnswers(), checks = p.updateChecks();
        p.refreshButton().onClick();
        EXPECT_TRUE (test::pumpUntil ([&] { return p.catalogAnswers() > catalogs && p.updateChecks() > checks; }));
    }

    // Presses the card's button and waits for the install to end.
    void install (MainComponentProbe& p)
    {
        // The wait ends when nothing is being installed and nothing is queued. That holds after a
        // refused install as well as a finished one, so callers check the status and the installed
        // version themselves.
        p.row (id).actionButton.onClick();
        EXPECT_TRUE (test::pumpUntil ([&] { return p.installingId().isEmpty() && p.queue().isEmpty(); }, 60000));
    }

    juce::File archiveOf (const juce::String& version) const
    {
        // For version 2.0.0 this gives products/velvet-drift/, the platform word, then 2.0.0.zip.
        // The file need not exist: tests also use the path as the target of a copy.
        return service->releases.path().getChildFile ("products/" + id + "/" + platform::word() + "/" + version + ".zip");
    }
};
}

TEST_F (SignedCatalog, ARefusedDocumentIsSaidAndNothingIsOfferedFromIt)
{
    // A key pair the built-in key never vouched for. It outlives the cases, since the last one
    // captures it by reference.
    const test::KeyPair stranger;

    struct Case
    {
        const char* label;
        std::function<void (SignedCatalog&)> spoil;
        // A wildcard pattern, compared with upper and lower case kept apart; * stands for the
        // date, which changes from run to run.
        const char* said;
    };

    const Case cases[] = {
        { "expired",
          [] (SignedCatalog& t)
          {
              // Signed three weeks ago for two: the maker's tools would write no such thing now.
              const auto now = (juce::int64) std::time (nullptr);
              // Parsed twice because the document is JSON whose "metadata" value is itself a
              // string of JSON. Serial and products are taken over unchanged, so the dates are the
              // only thing wrong with the new content.
              const auto before = parseJson (parseJson (t.document().loadFileAsString())["metadata"].toString());
              const auto content = signedMetadata::content (platform::word(), (juce::uint64) (juce::int64) before["serial"],
                                                            now - 21 * 86400, now - 7 * 86400, *before["products"].getArray(), {});
              // Signed with the proper test key, so the signature holds and the end date, seven
              // days ago, is the ground for refusal. The arguments after the text mean no UTF-16,
              // no byte order mark and plain \n line ends, where JUCE would write \r\n by default.
              t.document().replaceWithText (signedMetadata::make (content, test::keyDocument(), test::signingKey().loadFileAsString()),
                                            false, false, "\n");
          },
          "REZ EVIRA's catalog is out of date (signed on *), so nothing was installed or updated from it; updates may be held back." },
        { "changed_after_signing",
          [] (SignedCatalog& t) { t.document().replaceWithText (t.document().loadFileAsString().replace ("2.0.0", "2.0.1"), false, false, "\n"); },
          "REZ EVIRA's catalog is not signed by REZ EVIRA, so nothing was installed or updated from it." },
        { "under_a_forged_key_document",
          [&] (SignedCatalog& t)
          {
              // Not something the maker's tools would write: made by hand.
              test::KeyDocumentMaker forged;
              // The key list names the stranger's key and is signed by that same key, and the
              // metadata below is signed with it too. The two agree with each other; what fails is
              // the step from the list to the built-in key.
              forged.signing = { stranger.publicKey };
              forged.signedWith = { stranger.pem };
              const auto content = parseJson (parseJson (t.document().loadFileAsString())["metadata"].toString());
              t.document().replaceWithText (signedMetadata::make (content, forged.text(), stranger.pem), false, false, "\n");
          },
          "REZ EVIRA's list of signing keys is not signed by REZ EVIRA's key, so nothing was changed." },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        service.reset();
        probe.reset();
        panel.reset();
        // Each case starts as a computer that has seen no document. A serial kept from before
        // could change the reason for refusal, and a file left over would spoil the last check of
        // the loop.
        MetadataTrust::defaultFile().deleteFile();
        // Older than the 2.0.0 served next, so an accepted document would offer an update here.
        // The spoiling has to come after serve, which writes a valid document, and before the
        // window reads it.
        installed (id, "1.0.0");
        serve ({ { id, "2.0.0" } });
        c.spoil (*this);

        auto& p = open();
        EXPECT_TRUE (p.status().matchesWildcard (c.said, false)) << p.status();
        EXPECT_TRUE (p.statusIsError());
        EXPECT_TRUE (p.catalog().empty()) << "nothing of the refused document is offered";

        // What is installed stays, and "Install all" says why nothing is offered.
        p.installAllButton().onClick();
        EXPECT_TRUE (p.status().matchesWildcard (c.said, false)) << p.status();
        EXPECT_TRUE (p.queue().isEmpty());
        EXPECT_EQ (Installed::version (id), "1.0.0");
        EXPECT_FALSE (MetadataTrust::defaultFile().exists()) << "nothing is kept of a refused document";
    }
}

TEST_F (SignedCatalog, AnOlderDocumentServedAgainIsRefusedOnceANewerWasSeen)
{
    serve ({ { id, "1.0.0" } });
    // Read before the second serve puts a newer document in the same place.
    const auto older = document().loadFileAsString();
    serve ({ { id, "2.0.0" } });

    auto& p = open();
    ASSERT_EQ (p.catalog()[id]["version"].toString(), "2.0.0");
    const auto highest = MetadataTrust().highestSerial();
    // With a serial of 0 the later comparison would also hold if nothing had ever been kept.
    EXPECT_GT (highest, 0u);

    // A mirror, a cache or an attacker serves yesterday's document.
    ASSERT_TRUE (document().replaceWithText (older, false, false, "\n"));
    refreshed (p);

    EXPECT_TRUE (p.status().matchesWildcard ("REZ EVIRA's catalog (signed on *) is older than one this computer has already seen, "
                                             "so nothing was installed or updated from it; updates may be held back.", false)) << p.status();
    EXPECT_EQ (p.catalog()[id]["version"].toString(), "2.0.0") << "the newer entry stays";
    // Asked of a new MetadataTrust, so this is the kept value and not the window's own memory: a
    // refused document must not lower it.
    EXPECT_EQ (MetadataTrust().highestSerial(), highest);

    // Also for a window opened afterwards, which has seen nothing in this run.
    probe.reset();
    panel.reset();
    // The new window has no earlier entry to fall back on, so its catalog stays empty. The refusal
    // can only rest on the serial kept by the first window.
    auto& again = open();
    EXPECT_TRUE (again.catalog().empty());
    EXPECT_TRUE (again.status().contains ("is older than one this computer has already seen")) << again.status();
}

// Here the signed document is valid and accepted, so the offer appears; the mismatch shows only
// when the archive is fetched.
TEST_F (SignedCatalog, AnArchiveThatDisagreesWithItsSignedEntryIsNotInstalled)
{
    struct Case
    {
        const char* label;
        std::function<void (SignedCatalog&)> spoil;   // after the release is signed
        const char* said;
    };

    const Case cases[] = {
        { "another_version_served",
          [] (SignedCatalog& t)
          {
              // Copied in without signing: the service offers what the metadata does not.
              ASSERT_TRUE (t.archiveOf ("2.0.0").copyFileTo (t.archiveOf ("2.1.0")));
          },
          "The download is version 2.1.0, not the 2.0.0 that was offered, so nothing was installed." },
        { "other_bytes_at_the_signed_version",
          [] (SignedCatalog& t)
          {
              // One byte changed in place: the same size, another digest.
              juce::MemoryBlock bytes;
              ASSERT_TRUE (t.archiveOf ("2.0.0").loadFileAsData (bytes));
              // An exclusive or with a value other than zero changes the byte whatever it was. The
              // size stays as signed, so only the digest can tell.
              static_cast<char*> (bytes.getData())[bytes.getSize() / 2] ^= 0x5a;
              ASSERT_TRUE (t.archiveOf ("2.0.0").replaceWithData (bytes.getData(), bytes.getSize()));
          },
          "The downloaded file is damaged. Please try again." },
        { "larger_than_signed",
          [] (SignedCatalog& t)
          {
              // JUCE opens an existing file for writing at its end, so this appends: 14 characters
              // and the closing zero that writeString adds, 15 bytes. The stream closes with the
              // lambda, before the window downloads.
              juce::FileOutputStream out (t.archiveOf ("2.0.0"));
              out.writeString ("trailing bytes");
          },
          "The download is *, more than the * that REZ EVIRA signed, so nothing was installed." },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        service.reset();
        probe.reset();
        panel.reset();
        serve ({ { id, "2.0.0" } });
        c.spoil (*this);

        auto& p = open();
        // Holds in the first case too, with 2.1.0 lying in the folder: the offer follows the
        // signed document, not the archives present.
        ASSERT_EQ (p.catalog()[id]["version"].toString(), "2.0.0");
        install (p);

        EXPECT_TRUE (p.status().matchesWildcard (c.said, false)) << p.status();
        EXPECT_TRUE (Installed::version (id).isEmpty());
        EXPECT_FALSE (Installed::bundle (product (id)).exists());
    }
}

TEST_F (SignedCatalog, ASigningKeyReplacedByTheRootTakesOverAndTheOldOneIsThenRefused)
{
    serve ({ { id, "1.0.0" } });
    auto& p = open();
    ASSERT_EQ (p.catalog()[id]["version"].toString(), "1.0.0");
    const auto signedByTheOldKey = document().loadFileAsString();

    // The signing key leaked: the root names a new one, which signs everything again.
    const test::KeyPair newSigning;
    test::KeyDocumentMaker replaced;
    // Higher than the serial of the list already seen, which makes this the newer list. Its
    // signedWith is left as the maker sets it, unlike in the stranger's case above.
    replaced.serial = 2;
    replaced.signing = { newSigning.publicKey };
    // Has to be in place before signAgain, which is handed only the folder and the private key and
    // no list.
    ASSERT_TRUE (ReleaseMetadata::keysFile (service->releases.path()).replaceWithText (replaced.text(), false, false, "\n"));
    const auto archive = test::makeInstaller (work / "new", product (id).name, false, "signed by the new key");
    archiveOf ("2.0.0").getParentDirectory().createDirectory();
    ASSERT_TRUE (archive.copyFileTo (archiveOf ("2.0.0")));
    signAgain (newSigning.pem);

    refreshed (p);
    ASSERT_EQ (p.catalog()[id]["version"].toString(), "2.0.0") << p.status();
    install (p);
    EXPECT_EQ (p.status(), product (id).name + " 2.0.0 installed. Rescan plug-ins in your DAW.");
    EXPECT_EQ (Installed::version (id), "2.0.0");
    // The accepted list is kept word for word; the next refusal is measured against it.
    EXPECT_EQ (MetadataTrust().keys(), replaced.text());

    // The old key's document, newer or not, no longer counts.
    ASSERT_TRUE (document().replaceWithText (signedByTheOldKey, false, false, "\n"));
    // The old document brings the old key list with it. The sentence speaks of the list, not of
    // the catalog.
    refreshed (p);
    EXPECT_EQ (p.status(), "REZ EVIRA's list of signing keys is older than one this computer has already seen, so nothing was changed.");
}

TEST_F (SignedCatalog, TheUpdateIsOfferedOnlyAsTheSignedDocumentHasIt)
{
    serve ({ { id, "1.0.0" } });
    const auto downloads = service->releases.path().getChildFile ("downloads");

    // The manifest offers a newer version; the signed document has no application entry.
    const auto digest = juce::String::repeatedString ("ab", 32);
    // A proper signature over version and digest, so the entry is not turned down for a bad one:
    // it is missing from the signed document, which serve wrote earlier.
    const auto signature = test::signedByTheTestKey ("9.0.0", digest);
    test::writeFile (downloads.getChildFile ("connect.json"),
                     "{\"" + platform::word() + "\": {\"url\": \"" + service->base() + "/downloads/app.zip\", \"version\": \"9.0.0\", "
                     "\"sha256\": \"" + digest + "\", \"size\": 1000, \"signature\": \"" + signature + "\"}}");

    auto& p = open();
    EXPECT_FALSE (p.selfUpdate().available()) << "the manifest alone offers nothing";

    // Once the signed document carries the entry, it is offered.
    signAgain (test::signingKey().loadFileAsString());
    juce::String error;
    // Written once more with the products left empty: the application's offer does not depend on
    // catalog entries.
    ReleaseMetadata::Parts parts;
    parts.app = ReleaseMetadata::manifestEntry (service->releases.path(), platform::word());
    ASSERT_TRUE (ReleaseMetadata::write (service->releases.path(), platform::word(), test::signingKey().loadFileAsString(),
                                         ReleaseMetadata::defaultValidDays, parts, error)) << error;
    refreshed (p);
    EXPECT_TRUE (p.selfUpdate().available());
    EXPECT_EQ (p.selfUpdate().latestVersion(), "9.0.0");

    // A replayed older document takes nothing back, and says so.
    const auto newer = document().loadFileAsString();
    // An empty var means no application entry. This document is the latest of all; the one called
    // newer is put back first, so that the window meets them in the chosen order.
    ASSERT_TRUE (ReleaseMetadata::write (service->releases.path(), platform::word(), test::signingKey().loadFileAsString(),
                                         ReleaseMetadata::defaultValidDays, { {}, juce::var() }, error)) << error;
    const auto withoutApp = document().loadFileAsString();
    ASSERT_TRUE (document().replaceWithText (newer, false, false, "\n"));
    // The same document as last time is not an older one, so the offer stands.
    refreshed (p);
    EXPECT_TRUE (p.selfUpdate().available());
    ASSERT_TRUE (document().replaceWithText (withoutApp, false, false, "\n"));
    refreshed (p);
    EXPECT_FALSE (p.selfUpdate().available()) << "the newer document withdrew it";
    ASSERT_TRUE (document().replaceWithText (newer, false, false, "\n"));
    refreshed (p);
    EXPECT_FALSE (p.selfUpdate().available()) << "the older document that offered it no longer counts";
    EXPECT_TRUE (p.selfUpdate().refusal.contains ("is older than one this computer has already seen")) << p.selfUpdate().refusal;
}
