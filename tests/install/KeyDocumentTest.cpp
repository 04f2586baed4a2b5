/*
 * Checks how a key document is read and when it may take the place of the one held. The maker
 * builds signed texts from chosen serials, keys and lifetimes, parse turns a text into fields, and
 * judge weighs a candidate against the text held so far, falling back to the built-in root key
 * when that text is empty or unreadable. The fixture takes the time once, and its helper passes
 * that time and the root key along, so the tables name just the two texts and the verdict.
 */
#include "install/Ed25519.h"
#include "install/KeyDocument.h"
#include "support/UpdateKey.h"

#include <gtest/gtest.h>

#include <ctime>

using keyDocument::Verdict;

namespace
{
juce::String root()    { return test::updateKey().loadFileAsString(); }
juce::String rootKey() { return ed25519::publicKeyOf (root()); }

struct Keys : ::testing::Test
{
    const std::int64_t now = (std::int64_t) std::time (nullptr);
    test::KeyPair newRoot, newSigning, stranger;

    // Leaving out the second text stands for a first run with nothing held yet. The parsed keys go
    // into a local and are dropped, so callers see the verdict alone.
    Verdict judge (const juce::String& candidate, const juce::String& trusted = {})
    {
        keyDocument::Keys read;
        return keyDocument::judge (candidate.toStdString(), trusted.toStdString(), rootKey().toStdString(), now, read);
    }
};
}

TEST_F (Keys, TheMakersDocumentReadsBackFieldByField)
{
    test::KeyDocumentMaker maker;
    maker.serial = 7;
    maker.signing = { newSigning.publicKey, ed25519::publicKeyOf (test::signingKey().loadFileAsString()) };
    keyDocument::Keys read;

    ASSERT_TRUE (keyDocument::parse (maker.text().toStdString(), read)) << maker.text();
    EXPECT_EQ (read.serial, 7u);
    EXPECT_EQ (read.roots, std::vector<std::string> { rootKey().toStdString() });
    EXPECT_EQ (read.signing.size(), 2u);
    EXPECT_EQ (read.signatures.size(), 1u);
    // A year from when the run began (documents of one run share their expiry).
    EXPECT_LE (read.expires, now + maker.validSeconds);
    // The lower bound leaves room for a run that began up to an hour before this test. If it began
    // 10 minutes ago, the expiry is now + validSeconds - 600, still above the limit.
    EXPECT_GT (read.expires, now + maker.validSeconds - 3600);
    EXPECT_EQ (judge (maker.text()), Verdict::accepted);
}

TEST_F (Keys, TimesAreReadOnlyInTheirOneForm)
{
    EXPECT_EQ (keyDocument::timeFromText ("2027-12-18T07:00:00Z"), 1829113200);
    EXPECT_EQ (keyDocument::timeText (1829113200), "2027-12-18T07:00:00Z");

    // The result -1 means refused. April has 30 days, so 2027-04-31 must fail rather than roll
    // over to 1 May.
    for (auto* text : { "2027-12-18T07:00:00", "2027-13-18T07:00:00Z", "2027-04-31T07:00:00Z", "2027-12-18 07:00:00Z",
                        "2027-12-18T07:00:00+01", " 2027-12-18T07:00:00Z", "" })
        EXPECT_EQ (keyDocument::timeFromText (text), -1) << text;
}

TEST_F (Keys, EachDocumentIsJudgedAgainstWhatIsTrusted)
{
    const auto first = test::keyDocument();

    test::KeyDocumentMaker next;
    next.serial = 2;
    next.signing = { newSigning.publicKey };

    // Serial 3 is above the first document's 1, so the signature is the one ground left for
    // refusal.
    test::KeyDocumentMaker byStranger;
    byStranger.serial = 3;
    byStranger.signedWith = { stranger.pem };

    // The serial stays at the default 1, equal to the first document's, while the signing key
    // differs. Equal serials pass for the same content alone.
    test::KeyDocumentMaker sameSerialOtherKeys;
    sameSerialOtherKeys.signing = { newSigning.publicKey };

    test::KeyDocumentMaker expired;
    expired.serial = 2;
    // A minute beyond the tolerated skew, whereas the -60 of the next document falls within it.
    expired.validSeconds = -keyDocument::clockSkewSeconds - 60;

    test::KeyDocumentMaker justPast;
    justPast.serial = 2;
    justPast.validSeconds = -60;

    // A new root only with the old root's signature and its own.
    test::KeyDocumentMaker newRootByBoth;
    newRootByBoth.serial = 2;
    newRootByBoth.roots = { newRoot.publicKey };
    newRootByBoth.signedWith = { root(), newRoot.pem };

    // Both variants copy the accepted rotation and change just the signers, so a refusal can't
    // come from the serial or the roots.
    test::KeyDocumentMaker newRootByOldAlone = newRootByBoth;
    newRootByOldAlone.signedWith = { root() };

    test::KeyDocumentMaker newRootByNewAlone = newRootByBoth;
    newRootByNewAlone.signedWith = { newRoot.pem };

    // The roots and signer keep their defaults, and serial 3 tops the rotated document's 2, so
    // what fails here is the old root's signature.
    test::KeyDocumentMaker afterRotationByOldRoot;
    afterRotationByOldRoot.serial = 3;

    test::KeyDocumentMaker afterRotationByNewRoot;
    afterRotationByNewRoot.serial = 3;
    afterRotationByNewRoot.roots = { newRoot.publicKey };
    afterRotationByNewRoot.signedWith = { newRoot.pem };

    const auto rotated = newRootByBoth.text();

    // Signature lines are signed by nobody: one more of them makes no other document.
    const auto withJunkSignature = first + "signature " + juce::String::repeatedString ("A", 86) + "==\n";

    struct Case { const char* label; juce::String candidate, trusted; Verdict verdict; };
    // The junk line has the shape of a real signature: 86 characters and "==" are the Base64 of 64
    // bytes. It is tried on either side, since a comparison of whole texts would take equal
    // serials for different documents.
    const Case cases[] = {
        { "first_document_by_the_built_in_root", first, {}, Verdict::accepted },
        { "the_same_document_again", first, first, Verdict::accepted },
        { "a_higher_serial", next.text(), first, Verdict::accepted },
        { "a_lower_serial", first, next.text(), Verdict::older },
        { "another_document_at_the_same_serial", sameSerialOtherKeys.text(), first, Verdict::older },
        { "the_same_document_with_a_signature_line_added", withJunkSignature, first, Verdict::accepted },
        { "the_same_document_after_one_with_a_line_added", first, withJunkSignature, Verdict::accepted },
        { "signed_by_a_stranger", byStranger.text(), first, Verdict::wrongSignature },
        { "expired", expired.text(), first, Verdict::expired },
        { "expired_within_the_clock_skew", justPast.text(), first, Verdict::accepted },
        { "new_root_signed_by_old_and_new", rotated, first, Verdict::accepted },
        { "new_root_signed_by_the_old_alone", newRootByOldAlone.text(), first, Verdict::wrongSignature },
        { "new_root_signed_by_the_new_alone", newRootByNewAlone.text(), first, Verdict::wrongSignature },
        { "after_rotation_the_old_root_no_longer_counts", afterRotationByOldRoot.text(), rotated, Verdict::wrongSignature },
        { "after_rotation_the_new_root_signs_alone", afterRotationByNewRoot.text(), rotated, Verdict::accepted },
        { "damaged_trusted_document_falls_back_to_the_built_in_root", next.text(), "garbage", Verdict::accepted },
        { "not_a_document", "REZ EVIRA Zuviver keys\nserial 1\n", first, Verdict::malformed },
    };

    for (auto& c : cases)
        EXPECT_EQ (judge (c.candidate, c.trusted), c.verdict) << c.label;
}

TEST_F (Keys, ADocumentIsReadOnlyInItsOwnForm)
{
    const auto good = test::keyDocument();
    const auto lines = juce::StringArray::fromLines (good.trimEnd());
    keyDocument::Keys read;

    // A replacement that finds nothing leaves the good text, which parses, so a case that no
    // longer fits the format fails instead of passing unnoticed.
    const juce::String cases[] = {
        good.replace ("REZ EVIRA Zuviver keys", "REZ EVIRA Zuviver metadata"),
        good.trimEnd(),                                                  // no last line feed
        good.replace ("serial 1", "serial 01"),
        good.replace ("serial 1", "serial 0"),
        good.replace ("serial 1", "serial 1\nserial 2"),
        good.replace ("\nroot ", "\nroot x"),
        good + "signing " + lines[4].fromFirstOccurrenceOf (" ", false, false) + "\n",  // a key after a signature
        good.replace ("\nsigning ", "\nextra line\nsigning "),
        good.replace ("\nsignature ", "\nsignature  "),
        good.replace ("\n", "\r\n"),
    };

    // Without this check the refusals below would prove nothing, as a parser that turns everything
    // down would pass them.
    ASSERT_TRUE (keyDocument::parse (good.toStdString(), read));

    for (auto& text : cases)
        EXPECT_FALSE (keyDocument::parse (text.toStdString(), read)) << text;
}
