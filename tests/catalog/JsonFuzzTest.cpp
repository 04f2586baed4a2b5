#include "catalog/CatalogFetch.h"
#include "catalog/Json.h"
#include "install/Installed.h"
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

    if (result.failed() && result.getErrorMessage().contains ("nested"))
    {
        EXPECT_TRUE (ours.isVoid());
        return;
    }

    juce::var theirs;
    const auto plain = juce::JSON::parse (text, theirs);
    EXPECT_EQ (result.wasOk(), plain.wasOk());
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

        EXPECT_FALSE (Installed::version (product.id).isEmpty());
        ASSERT_TRUE (test::recorded (product.id, "2.0"));
        EXPECT_EQ (Installed::version (product.id), "2.0");
    }
}
