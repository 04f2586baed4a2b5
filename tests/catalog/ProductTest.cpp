/*
 * Checks the built-in product list and the resources that go with it. The first test settles what
 * a product must carry; the cover test then walks the same products() list, so a product added
 * without artwork of the right size fails there. The last test reads the fonts and the logo
 * through JUCE itself, which shows that the embedded bytes can be used and not merely that they
 * exist.
 */
#include "catalog/Artwork.h"
#include "catalog/Product.h"

#include <BinaryData.h>
#include <gtest/gtest.h>

#include <set>

TEST (Products, SixWithUniqueSlugIdsAndNames)
{
    const auto& list = products();
    ASSERT_EQ (list.size(), 6);

    std::set<juce::String> ids, names;
    bool someNameHasABlank = false;

    for (auto& p : list)
    {
        EXPECT_TRUE (p.id.containsOnly ("abcdefghijklmnopqrstuvwxyz0123456789-")) << p.id;
        EXPECT_FALSE (p.name.isEmpty());
        EXPECT_FALSE (p.tagline.isEmpty());
        ids.insert (p.id);
        names.insert (p.name);
        someNameHasABlank = someNameHasABlank || p.name.containsChar (' ');
    }

    // A set drops duplicates, so two products sharing an id would leave 5 here.
    EXPECT_EQ (ids.size(), 6u);
    EXPECT_EQ (names.size(), 6u);
    EXPECT_TRUE (someNameHasABlank);
    // A second call must give back the same list object, not an equal copy.
    EXPECT_EQ (&products(), &list);
}

TEST (Artwork, EveryProductHasACoverOfTheRightSize)
{
    for (auto& p : products())
    {
        const auto image = artFor (p.id);
        ASSERT_TRUE (image.isValid()) << p.id;
        EXPECT_EQ (image.getWidth(), 720);
        EXPECT_EQ (image.getHeight(), 440);
    }
}

TEST (Artwork, UnknownIdsGiveAnInvalidImage)
{
    // Dropping hyphens turns "velvet-drift-x" into "velvetdriftx", which must not match by its
    // beginning, and capitals must not match either.
    for (auto id : { "no-such-product", "", "velvet-drift-x", "VELVET-DRIFT" })
        EXPECT_FALSE (artFor (id).isValid()) << id;

    // Every hyphen goes, so extra ones still find the cover.
    EXPECT_TRUE (artFor ("velvet--drift-").isValid());
}

TEST (Resources, FontsAndLogoAreEmbedded)
{
    for (auto name : { "PretendardRegular_otf", "PretendardSemiBold_otf" })
    {
        int size = 0;
        const auto* data = BinaryData::getNamedResource (name, size);
        ASSERT_NE (data, nullptr) << name;
        EXPECT_GT (size, 40000);
        EXPECT_LT (size, 150000);
        EXPECT_NE (juce::Typeface::createSystemTypefaceFor (data, (size_t) size), nullptr);
    }

    int size = 0;
    const auto* logo = BinaryData::getNamedResource ("logo_png", size);
    ASSERT_NE (logo, nullptr);
    const auto image = juce::ImageFileFormat::loadFrom (logo, (size_t) size);
    EXPECT_EQ (image.getWidth(), 800);
    EXPECT_EQ (image.getHeight(), 234);
    EXPECT_TRUE (image.hasAlphaChannel());

    // size still holds the logo's length here, so the next check shows that a failed lookup sets
    // it to 0.
    EXPECT_EQ (BinaryData::getNamedResource ("", size), nullptr);
    EXPECT_EQ (size, 0);
}
