/*
 * Puts signed catalog documents before MetadataTrust and checks the outcome, the sentence for the
 * user and what is kept in the trust file. make() builds and signs a document from the fields of a
 * Document, and take() parses and judges it. take() starts with a fresh MetadataTrust, so the
 * trust file is the one memory between calls. The order of calls within a test therefore matters:
 * an accepted document raises what the next one has to meet.
 */
#include "catalog/Json.h"
#include "catalog/MetadataTrust.h"
#include "catalog/SignedMetadata.h"
#include "install/Ed25519.h"
#include "platform/Locations.h"
#include "support/Fuzz.h"
#include "support/TempFolder.h"
#include "support/UpdateKey.h"

#include <gtest/gtest.h>

#include <ctime>

using signedMetadata::Outcome;

namespace
{
// The public half of the updateKey() file, the root that a key document must lead back to.
// Catalogs are signed with signingKey(), which the key document names.
juce::String rootKey() { return ed25519::publicKeyOf (test::updateKey().loadFileAsString()); }

// Documents as the maker's tool signs them, judged against a trust file of the test's own.
struct SignedMetadata : ::testing::Test
{
    test::IsolatedUser user;
    test::TempFolder folder { "zav-trust" };
    juce::File trustFile = folder / "trust.json";
    // Read once per test, so that the signing time and the time of judging agree however long the
    // test runs.
    const juce::int64 now = (juce::int64) std::time (nullptr);

    // The defaults give a document that is accepted; a test changes just the fields its case is
    // about.
    struct Document
    {
        juce::uint64 serial = 100;
        // A signedAt of 0 stands for the fixture's `now`. The default validity is 14 days, so a
        // document signed 20 days ago ran out 6 days ago.
        juce::int64 signedAt = 0, validSeconds = 14 * 86400;
        juce::String platformWord = platform::word();
        juce::String keys = test::keyDocument();
        juce::String signer = test::signingKey().loadFileAsString();
        juce::String version = "1.2.0";
    };

    // The signer need not be one that the key document names; the cases with a wrong signer are
    // built that way.
    juce::String make (const Document& d) const
    {
        // The juce::var made from it below counts references and frees the object, so nothing
        // deletes it here.
        auto* entry = new juce::DynamicObject();
        entry->setProperty ("id", "velvet-drift");
        entry->setProperty ("version", d.version);
        entry->setProperty ("size", 1234);
        // These two values have the right shape and no more: 64 hex digits for a SHA-256, and 88
        // base64 characters for the 64 bytes of an Ed25519 signature. No archive belongs to them,
        // and the catalog is accepted all the same.
        entry->setProperty ("sha256", juce::String::repeatedString ("ab", 32));
        entry->setProperty ("signature", juce::String::repeatedString ("A", 86) + "==");

        const auto signedAt = d.signedAt != 0 ? d.signedAt : now;
        const auto content = signedMetadata::content (d.platformWord, d.serial, signedAt, signedAt + d.validSeconds,
                                                      { juce::var (entry) }, {});
        return signedMetadata::make (content, d.keys, d.signer);
    }

    signedMetadata::Reading take (const juce::String& document)
    {
        // Text that is no JSON goes this way as well, and must come out as malformed.
        return MetadataTrust (trustFile, rootKey()).take (parseJson (document), now);
    }
};
}

TEST_F (SignedMetadata, EachDocumentIsJudgedAgainstWhatThisComputerHasSeen)
{
    const test::KeyPair stranger;

    Document expired;
    expired.signedAt = now - 20 * 86400;

    Document otherSystem;
    // Picks a word that differs from this computer's wherever the test runs.
    otherSystem.platformWord = platform::word() == "linux" ? "mac" : "linux";

    Document byStranger;
    byStranger.signer = stranger.pem;

    // Here the stranger signs both the key document and the catalog, so the two fit each other.
    // What is missing is the root's signature, hence keysRefused and not wrongSignature.
    test::KeyDocumentMaker forgedKeys;
    forgedKeys.signing = { stranger.publicKey };
    forgedKeys.signedWith = { stranger.pem };
    Document underForgedKeys;
    underForgedKeys.keys = forgedKeys.text();
    underForgedKeys.signer = stranger.pem;

    // Changed after signing: the signature no longer holds.
    const auto tampered = make ({}).replace ("1.2.0", "9.9.9");

    struct Case { const char* label; juce::String document; Outcome outcome; const char* said; };
    const Case cases[] = {
        { "expired", make (expired), Outcome::expired,
          "REZ EVIRA's catalog is out of date (signed on *), so nothing was installed or updated from it; updates may be held back." },
        { "for_another_system", make (otherSystem), Outcome::wrongPlatform,
          "REZ EVIRA's catalog is for another system, so nothing was installed or updated from it." },
        { "signed_by_a_stranger", make (byStranger), Outcome::wrongSignature,
          "REZ EVIRA's catalog is not signed by REZ EVIRA, so nothing was installed or updated from it." },
        { "changed_after_signing", tampered, Outcome::wrongSignature,
          "REZ EVIRA's catalog is not signed by REZ EVIRA, so nothing was installed or updated from it." },
        { "under_a_forged_key_document", make (underForgedKeys), Outcome::keysRefused,
          "REZ EVIRA's list of signing keys is not signed by REZ EVIRA's key, so nothing was changed." },
        { "not_json", "<html>", Outcome::malformed,
          "REZ EVIRA's catalog could not be read, so nothing was installed or updated from it." },
        { "json_without_a_document", "{\"products\": []}", Outcome::malformed,
          "REZ EVIRA's catalog could not be read, so nothing was installed or updated from it." },
    };

    for (auto& c : cases)
    {
        const auto reading = take (c.document);
        EXPECT_EQ (reading.outcome, c.outcome) << c.label;
        // The * in the first sentence stands for the signing date; false keeps the match
        // case-sensitive.
        EXPECT_TRUE (reading.sentence.matchesWildcard (c.said, false)) << c.label << ": " << reading.sentence;
        // As the file must still be missing after each case, no case can influence the next.
        EXPECT_FALSE (trustFile.exists()) << c.label << ": nothing is kept of a refused document";
    }

    // Comes after the loop because an accepted document is recorded in the trust file, which the
    // loop requires to be absent.
    const auto accepted = take (make ({}));
    ASSERT_TRUE (accepted.accepted()) << accepted.sentence;
    EXPECT_EQ (accepted.content["products"][0]["version"].toString(), "1.2.0");
    EXPECT_TRUE (accepted.sentence.isEmpty());
}

// Serials 100, 101 and 101 again pass, then 100 is refused: an equal serial is fine, a lower one
// is not.
TEST_F (SignedMetadata, ADocumentOlderThanOneSeenIsRefusedAndTheSerialNeverGoesDown)
{
    Document first, second;
    second.serial = 101;
    second.version = "1.3.0";

    ASSERT_TRUE (take (make (first)).accepted());
    ASSERT_TRUE (take (make (second)).accepted());
    EXPECT_TRUE (take (make (second)).accepted()) << "the same document again";

    const auto replayed = take (make (first));
    EXPECT_EQ (replayed.outcome, Outcome::older);
    EXPECT_TRUE (replayed.sentence.startsWith ("REZ EVIRA's catalog (signed on ")) << replayed.sentence;
    EXPECT_EQ (MetadataTrust (trustFile, rootKey()).highestSerial(), 101u);

    // Another process of the user that saw an older document keeps nothing lower.
    const auto before = trustFile.loadFileAsString();
    EXPECT_EQ (take (make (first)).outcome, Outcome::older);
    // Comparing the whole text shows that a refusal rewrites nothing, not even another field.
    EXPECT_EQ (trustFile.loadFileAsString(), before);
}

TEST_F (SignedMetadata, ATrustRecordThatCannotBeReadRefusesEveryDocumentAndIsLeftAsItIs)
{
    // Taken for none, it would trust the built-in root afresh and forget every serial seen.
    for (const juce::String damaged : { "not json", "{\"keys\": 5, \"serial\": 3}", "{\"keys\": \"\", \"serial\": -1}" })
    {
        // The three contents are no JSON at all, a keys field that is not text, and a serial below
        // zero. Each must be reported with the file's path and not be treated like a missing file.
        test::writeFile (trustFile, damaged);
        const auto reading = take (make ({}));
        EXPECT_FALSE (reading.accepted()) << damaged;
        EXPECT_EQ (reading.sentence, "Couldn't read what this computer trusts of REZ EVIRA's keys in " + trustFile.getFullPathName()
                                     + ", so nothing was installed or updated from the catalog.");
        EXPECT_EQ (trustFile.loadFileAsString(), damaged);
    }
}

// After the change of keys the old key is tried twice. The first attempt fails on its outdated key
// document, the second on the catalog's signature, and the two outcomes tell these checks apart.
TEST_F (SignedMetadata, ANewSigningKeyIsTakenFromTheRootAndTheOldOneThenRefused)
{
    const test::KeyPair newSigning;
    test::KeyDocumentMaker replaced;
    replaced.serial = 2;
    replaced.signing = { newSigning.publicKey };

    ASSERT_TRUE (take (make ({})).accepted());

    Document byNewKey;
    byNewKey.serial = 101;
    byNewKey.keys = replaced.text();
    byNewKey.signer = newSigning.pem;
    ASSERT_TRUE (take (make (byNewKey)).accepted());
    // Read through a separate MetadataTrust, so the text comes from the file, and it must be the
    // new key document unaltered.
    EXPECT_EQ (MetadataTrust (trustFile, rootKey()).keys(), replaced.text());

    // Newer metadata, but signed by the old key under the old key document.
    Document byOldKey;
    // 102 is above the 101 already accepted, so the serial cannot be what causes the refusal.
    byOldKey.serial = 102;
    const auto refused = take (make (byOldKey));
    EXPECT_EQ (refused.outcome, Outcome::keysRefused);
    EXPECT_EQ (refused.sentence, "REZ EVIRA's list of signing keys is older than one this computer has already seen, so nothing was changed.");

    // Signed by the old key under the new document, which does not name it.
    byOldKey.keys = replaced.text();
    EXPECT_EQ (take (make (byOldKey)).outcome, Outcome::wrongSignature);
}

TEST_F (SignedMetadata, AKeyDocumentWithASignatureLineAddedNeitherLocksOutTheGenuineOneNorStartsTheSerialsOver)
{
    Document genuine, variant, older;
    genuine.serial = 101;
    variant.serial = 101;
    // The genuine key document with one more signature line. If it counted as a different
    // document, the genuine one might be refused after it, or serial 100 might pass as a fresh
    // start.
    variant.keys = test::keyDocument() + "signature " + juce::String::repeatedString ("A", 86) + "==\n";
    older.serial = 100;

    ASSERT_TRUE (take (make (variant)).accepted()) << "a middleman's copy seen first";
    EXPECT_TRUE (take (make (genuine)).accepted());
    EXPECT_EQ (take (make (older)).outcome, Outcome::older) << "the serials go on: it is the same key document";
}

TEST_F (SignedMetadata, ASerialALeakedKeyPushedFarAheadLocksNobodyOutOnceTheKeyIsReplaced)
{
    // Whoever holds the leaked key signs a serial no real document will reach.
    Document fastForward;
    // 2^60 is far above the default serial of 100, so the ordinary document that follows is older.
    fastForward.serial = 1ull << 60;
    ASSERT_TRUE (take (make (fastForward)).accepted());
    EXPECT_EQ (take (make ({})).outcome, Outcome::older);

    const test::KeyPair newSigning;
    test::KeyDocumentMaker replaced;
    replaced.serial = 2;
    replaced.signing = { newSigning.publicKey };

    // Keeps the default serial of 100, which is below 2^60 and passes just because the key
    // document is new. The highest serial then reads 100, and 99 is refused.
    Document byNewKey;
    byNewKey.keys = replaced.text();
    byNewKey.signer = newSigning.pem;
    ASSERT_TRUE (take (make (byNewKey)).accepted()) << "a new key document starts the serials over";
    EXPECT_EQ (MetadataTrust (trustFile, rootKey()).highestSerial(), byNewKey.serial);

    byNewKey.serial -= 1;
    EXPECT_EQ (take (make (byNewKey)).outcome, Outcome::older) << "and they grow again from there";
}

TEST_F (SignedMetadata, DamagedDocumentsAreRefusedAndNeverCrash)
{
    // The fixed seed repeats the same random numbers in each run, so a failure can be met again.
    juce::Random random (4242);
    const auto good = make ({});

    for (int i = 0; i < test::fuzzRuns(); ++i)
    {
        const auto reading = take (test::mutatedText (good, random));

        // Acceptance is allowed, since a change may leave the document's meaning whole. What fails
        // the test is a refusal that gives no sentence.
        if (! reading.accepted())
        {
            EXPECT_FALSE (reading.sentence.isEmpty());
        }
    }

    for (int i = 0; i < test::fuzzRuns(); ++i)
    {
        // The result is not looked at: this loop asks no more than that parse() returns from
        // damaged text.
        keyDocument::Keys read;
        keyDocument::parse (test::mutatedText (test::keyDocument(), random).toStdString(), read);
    }
}
