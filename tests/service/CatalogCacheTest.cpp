/*
 * Checks that the cached catalog answer is kept while the releases folder stays the same and made
 * anew once it changes. Every case starts from the same two releases, asks for the answer, applies
 * its change to the folder and asks again, then reads one product's entry out of the JSON.
 */
#include "CatalogCache.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

namespace
{
struct Change
{
    const char* label;
    std::function<void (const juce::File& releases)> apply;
    const char* productId;  // the product whose entry shows the change
    const char* version;
    int size;
    friend void PrintTo (const Change& c, std::ostream* os) { *os << c.label; }
};

juce::File release (const juce::File& releases, const juce::String& productId, const juce::String& version)
{
    return releases.getChildFile ("products/" + productId + "/linux/" + version + ".zip");
}

void publish (const juce::File& releases, const juce::String& productId, const juce::String& version, int size)
{
    const auto target = release (releases, productId, version);
    // The archive is filled under a .part name and then renamed, so it shows up whole under its
    // .zip name. The rename also replaces an archive that is already there, which one case relies
    // on.
    const auto incoming = target.withFileExtension ("part");
    test::writeFile (incoming, juce::String::repeatedString ("z", size));
    ASSERT_TRUE (incoming.moveFileTo (target));
}

juce::var entryFor (const std::string& answer, const juce::String& productId)
{
    const auto parsed = juce::JSON::parse (juce::String (answer));

    if (auto* list = parsed["products"].getArray())
        for (auto& entry : *list)
            if (entry["id"].toString() == productId)
                return entry;

    // No products list or no such id gives a void var, which the caller's isObject() check turns
    // into a failure.
    return {};
}

class CatalogChanges : public ::testing::TestWithParam<Change> {};
}

TEST_P (CatalogChanges, AreInTheNextAnswerWhileAnUnchangedFolderKeepsItsAnswer)
{
    test::TempFolder releases;
    publish (releases.path(), "velvet-drift", "1.1.0", 11);
    publish (releases.path(), "velvet-drift", "1.2.0", 12);

    const ReleaseStore store (releases.path());
    CatalogCache catalogs (store);
    const auto kept = catalogs.answerFor ("linux");
    EXPECT_EQ (catalogs.answerFor ("linux"), kept) << "nothing changed, so the answer is the one kept";
    EXPECT_EQ (entryFor (*kept, "velvet-drift")["version"].toString(), "1.2.0");

    const auto& c = GetParam();
    c.apply (releases.path());

    const auto changed = catalogs.answerFor ("linux");
    const auto entry = entryFor (*changed, c.productId);
    ASSERT_TRUE (entry.isObject()) << *changed;
    EXPECT_EQ (entry["version"].toString(), c.version);
    EXPECT_EQ ((int) entry["size"], c.size);
}

// 1.10.0 must beat 1.2.0, so versions have to be ordered by number and not as text. The case that
// grows a file in place keeps its name and goes from 12 to 12 + 3 = 15 bytes, a change that a list
// of file names would not show.
INSTANTIATE_TEST_SUITE_P (Cases, CatalogChanges, ::testing::Values (
    Change { "newer_release_copied_in", [] (const juce::File& r) { publish (r, "velvet-drift", "1.10.0", 30); },
             "velvet-drift", "1.10.0", 30 },
    Change { "newest_release_removed", [] (const juce::File& r) { release (r, "velvet-drift", "1.2.0").deleteFile(); },
             "velvet-drift", "1.1.0", 11 },
    Change { "newest_replaced_by_rename", [] (const juce::File& r) { publish (r, "velvet-drift", "1.2.0", 40); },
             "velvet-drift", "1.2.0", 40 },
    Change { "newest_grown_in_place", [] (const juce::File& r) { release (r, "velvet-drift", "1.2.0").appendText ("zzz"); },
             "velvet-drift", "1.2.0", 15 },
    Change { "first_release_of_another_product", [] (const juce::File& r) { publish (r, "tidal-eq", "0.9.0", 9); },
             "tidal-eq", "0.9.0", 9 }),
    [] (const auto& p) { return std::string (p.param.label); });
