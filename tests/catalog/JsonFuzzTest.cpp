/*
 * Feeds damaged JSON to the code that reads it: the catalog merge, the record of installed
 * versions, the record of kept archives and the description inside a bundle. Each test starts from
 * a well-formed text, has it mutated anew in every round and checks rules that must hold whatever
 * the text has become. Three of the tests also hold the shared reader against JUCE's parser. The
 * generator is seeded once per test and runs on from round to round, so a failing round is reached
 * again only by starting from the first.
 */
#include "catalog/CatalogFetch.h"
#include "catalog/Json.h"
#include "install/BundleVersion.h"
#include "install/Installed.h"
#include "install/KeptArchives.h"
#include "support/Fuzz.h"
#include "support/Records.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

// Damaged and crafted versions of the JSON the application reads: from a
// fixed seed, so a failure can be run again.
namespace
{
const juce::String catalogAnswer = R"({"products": [
    {"id": "velvet-drift", "name": "Velvet Drift", "version": "1.2.0", "size": 1234},
    {"id": "ember-plate", "name": "Ember Plate", "version": "0.9.1", "size": 99}]})";

const juce::String installedRecord = "{\r\n  \"velvet-drift\": \"1.2.0\",\r\n  \"ember-plate\": \"0.9.1\"\r\n}";

// Whatever a text is, the shared reader gives what JUCE's parser gives,
// unless the text is nested too deeply, when it gives nothing.
void expectReadAsTheParserWould (const juce::String& text)
{
    juce::var ours;
    const auto result = parseJson (text, ours);

    // The word in the message is what tells a refusal for depth from a syntax error. If the
    // wording changes, deep texts go on to the comparison below and fail there.
    if (result.failed() && result.getErrorMessage().contains ("nested"))
    {
        EXPECT_TRUE (ours.isVoid());
        return;
    }

    juce::var theirs;
    const auto plain = juce::JSON::parse (text, theirs);
    EXPECT_EQ (result.wasOk(), plain.wasOk());
    // Compared as text, because two vars holding objects are equal only if they point to the same
    // object. Texts that fail to parse are compared as well, so both sides must leave the same
    // value behind.
    EXPECT_EQ (juce::JSON::toString (ours, true), juce::JSON::toString (theirs, true));
}
}

TEST (JsonFuzz, CatalogAnswersNeverCrashTheMerge)
{
    juce::Random random (20261215);

    for (int i = 0; i < test::fuzzRuns(); ++i)
    {
        const auto text = test::mutatedText (catalogAnswer, random);
        expectReadAsTheParserWould (text);

        RemoteCatalog catalog;
        const bool merged = mergeCatalog (parseJson (text), catalog);
        // Success hangs on products being an array and on nothing else: damaged entries inside the
        // array don't make the merge fail.
        EXPECT_EQ (merged, parseJson (text)["products"].isArray());
    }
}

TEST (JsonFuzz, InstalledRecordsNeverCrashReadsOrWrites)
{
    test::IsolatedUser user;
    user.env.set ("ZAV_VST3_DIR", (user.root / "VST3").getFullPathName());
    const auto& product = products().getReference (0);
    Installed::bundle (product).createDirectory();
    juce::Random random (1215);

    for (int i = 0; i < test::fuzzRuns() / 4; ++i)
    {
        const auto text = test::mutatedText (installedRecord, random);
        test::writeFile (stateFile(), text);
        expectReadAsTheParserWould (text);

        // The bundle's folder exists in every round, so some version text must come back even if
        // the record can't be read.
        EXPECT_FALSE (Installed::version (product.id).isEmpty());
        // Recording has to work on top of a damaged file, and the next read must give the new
        // version, so a broken record doesn't block later installs.
        ASSERT_TRUE (test::recorded (product.id, "2.0"));
        EXPECT_EQ (Installed::version (product.id), "2.0");
    }
}

TEST (JsonFuzz, KeptRecordsNeverCrashOrReachOutsideTheirFolder)
{
    test::IsolatedUser user;
    const auto folder = user.root / "kept";
    // Lies beside the kept folder, where a damaged file name that led out of that folder could
    // reach it.
    const auto outside = user.root / "outside.zip";
    const auto& product = products().getReference (0);
    KeptArchives kept (folder, KeptArchives::sizeLimit);
    juce::Random random (1216);

    // Each digest is 32 pairs, so 64 hex digits: well formed, but not the digest of the file
    // written below.
    const juce::String record = R"({"velvet-drift": {"current": {"version": "1.1.0", "digest": ")" + juce::String::repeatedString ("ab", 32)
                              + R"(", "file": "velvet-drift-b.zip", "size": 9, "order": 1}, "earlier": {"version": "1.0.0", "digest": ")"
                              + juce::String::repeatedString ("cd", 32) + R"(", "file": "velvet-drift-a.zip", "size": 9, "order": 0}}})";

    for (int i = 0; i < test::fuzzRuns() / 4; ++i)
    {
        // Both files are written again in each round, so none depends on what the round before
        // left.
        test::writeFile (outside, "the user's");
        test::writeFile (folder.getChildFile ("velvet-drift-a.zip"), "earlier");
        const auto text = test::mutatedText (record, random);
        test::writeFile (kept.recordFile(), text);
        expectReadAsTheParserWould (text);

        const auto earlier = kept.earlierVersion (product.id);
        EXPECT_TRUE (earlier.isEmpty() || isPlainVersion (earlier)) << earlier;

        juce::File archive;
        juce::String version, signature, error;
        EXPECT_FALSE (kept.earlierArchive (product, archive, version, signature, error)) << "no digest in the record matches";
        EXPECT_TRUE (error.endsWith (".")) << error;

        // Called although no archive was handed out: it must cope with the damaged record and
        // leave the file outside alone.
        kept.rolledBack (product);
        EXPECT_TRUE (outside.existsAsFile());
    }
}

TEST (JsonFuzz, BundleDescriptionsGiveAPlainVersionOrNone)
{
    test::TempFolder folder;
    const auto bundle = folder / "Velvet Drift.vst3";
    const juce::String description = R"({"Name": "Velvet Drift", "Version": "1.2.0", "Factory Info": {"Vendor": "REZ EVIRA"}})";
    juce::Random random (1217);

    for (int i = 0; i < test::fuzzRuns(); ++i)
    {
        const auto file = bundle.getChildFile ("Contents/Resources/moduleinfo.json");
        test::writeFile (file, test::mutatedText (description, random));

        const auto version = bundleVersion (bundle);
        // The expected value is worked out separately from the same file: the undamaged text gives
        // 1.2.0, while a Version that is missing or not plain must give an empty string.
        const auto written = parseJson (file.loadFileAsString())["Version"].toString();
        EXPECT_TRUE (version.isEmpty() || isPlainVersion (version)) << version;
        EXPECT_EQ (version, isPlainVersion (written) ? written : juce::String());
    }
}
