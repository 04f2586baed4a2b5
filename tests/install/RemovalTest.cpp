/*
 * Checks what Installer::remove takes away and what it leaves. Bundles and records are set up for
 * one or two products in an isolated user's tree, one product is removed, and the disk and the
 * state file are then compared with what should remain.
 */
#include "install/Installed.h"
#include "install/Installer.h"
#include "support/Records.h"
#include "support/TempFolder.h"
#include "support/ZipMaker.h"

#include <gtest/gtest.h>


namespace
{
struct Removal : ::testing::Test
{
    test::IsolatedUser user;
    juce::File vst3 = user.root / "plugins/VST3";
    const Product& product = products().getReference (0);
    const Product& other = products().getReference (1);

    // Runs before each body, so the bundle paths the tests ask for already point into the
    // redirected folder.
    void SetUp() override { user.env.set ("ZAV_VST3_DIR", vst3.getFullPathName()); }
};
}

TEST_F (Removal, DeletesBothBundlesAndTheRecordOnly)
{
    test::makeBundle (Installed::bundle (product));
    test::makeBundle (Installed::auBundle (product));
    test::makeBundle (Installed::bundle (other));
    EXPECT_TRUE (test::recorded (product.id, "1.0"));
    EXPECT_TRUE (test::recorded (other.id, "2.0"));

    juce::String error = "before";
    ASSERT_TRUE (Installer::remove (product, error));
    EXPECT_EQ (error, "before");

    EXPECT_FALSE (Installed::bundle (product).exists());
    EXPECT_FALSE (Installed::auBundle (product).exists());
    EXPECT_EQ (Installed::version (product.id), "");
    EXPECT_EQ (Installed::version (other.id), "2.0");
}

TEST_F (Removal, ProductAlreadyGoneStillLosesItsRecord)
{
    EXPECT_TRUE (test::recorded (product.id, "1.0"));

    juce::String error;
    ASSERT_TRUE (Installer::remove (product, error));
    // Reads the state file itself, since with no bundle on disk an empty version might not prove
    // that the record is gone.
    EXPECT_FALSE (juce::JSON::parse (stateFile().loadFileAsString()).hasProperty (juce::Identifier (product.id)));
}

TEST_F (Removal, DirectPathLeavesPerUserCopies)
{
    test::makeBundle (Installed::legacyBundle (product));

    juce::String error;
    ASSERT_TRUE (Installer::remove (product, error));
    EXPECT_TRUE (Installed::legacyBundle (product).isDirectory());
}
