/*
 * Checks how disk images are opened and closed with hdiutil: the argument lists, the reading of
 * its answer, and whole runs against a program from the test tools. That program acts on the text
 * inside the image file and leaves a .mounted file where it opened the image, so the tests can see
 * the effect without a real image. Opening succeeds only if the answer names the mount point that
 * was asked for.
 */
#include "platform/mac/DiskImage.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

namespace
{
using namespace platform::mac;

Tools standIns()
{
    return { juce::File (ZAV_TEST_SOURCE_DIR "/support/mac-tools") };
}

TEST (MacHdiutil, CommandLinesAreTheDocumentedOnes)
{
    const juce::File mount ("/private/tmp/VOZ-Urovove-zududo-ruruz"), image ("/private/tmp/Ann's update.dmg");

    // Joined with a bar to show where each argument ends. The image path keeps its apostrophe and
    // blank unquoted, because the arguments go out as a list and no shell splits them.
    EXPECT_EQ (attachCommand (systemTools(), image, mount).joinIntoString ("|"),
               "/usr/bin/hdiutil|attach|-nobrowse|-readonly|-noautoopen|-mountpoint|/private/tmp/VOZ-Urovove-zududo-ruruz|/private/tmp/Ann's update.dmg");
    // With -force the image is closed even while a program still has files open on it.
    EXPECT_EQ (detachCommand (systemTools(), mount).joinIntoString ("|"),
               "/usr/bin/hdiutil|detach|/private/tmp/VOZ-Urovove-zududo-ruruz|-force");
}

// As hdiutil prints it: a line per device, fields padded and separated by tabs.
const char* const answer =
    "/dev/disk4          \tGUID_partition_scheme          \t\n"
    "/dev/disk4s1        \tApple_HFS                      \t/private/var/folders/x7/T/VOZ-Urovove-zududo-ruruz\n";

TEST (MacHdiutil, FindsTheMountPointInARealShapedAnswer)
{
    // The whole disk's line has an empty third field and adds nothing; only the partition's line
    // names a folder.
    EXPECT_EQ (mountPointsIn (answer), juce::StringArray { "/private/var/folders/x7/T/VOZ-Urovove-zududo-ruruz" });
    // On macOS /var is a link to /private/var and hdiutil answers with the long form, so both
    // spellings must match the same answer.
    EXPECT_TRUE (answerMountsAt (answer, juce::File ("/var/folders/x7/T/VOZ-Urovove-zududo-ruruz")));
    EXPECT_TRUE (answerMountsAt (answer, juce::File ("/private/var/folders/x7/T/VOZ-Urovove-zududo-ruruz")));
    EXPECT_FALSE (answerMountsAt (answer, juce::File ("/var/folders/x7/T/other")));
    // An error text has no device lines, so it yields an empty list and not a wrong folder.
    EXPECT_TRUE (mountPointsIn ("hdiutil: attach failed - image not recognized\n").isEmpty());
    EXPECT_TRUE (mountPointsIn ("").isEmpty());
}

struct AttachCase
{
    const char* label;
    friend void PrintTo (const AttachCase& c, std::ostream* os) { *os << c.label; }
    const char* contents;   // nullptr: no image file
    bool ok;
    const char* output;     // what the failure says; "@" stands for the mount point
};

class MacAttach : public ::testing::TestWithParam<AttachCase> {};

TEST_P (MacAttach, OpensTheImageAtTheMountPointOrSaysWhy)
{
    test::TempFolder folder;
    const auto image = folder / "update.dmg";
    const auto mount = folder / "VOZ-Urovove-zududo-ruruz";
    if (GetParam().contents != nullptr)
        image.replaceWithText (GetParam().contents);

    juce::String output;
    EXPECT_EQ (attachImage (standIns(), image, mount, output), GetParam().ok);
    // The folder's path is known only at run time, so the table writes "@" and it is filled in
    // here.
    EXPECT_EQ (output, juce::String (GetParam().output).replace ("@", mount.getFullPathName()));
    EXPECT_EQ (mount.getChildFile (".mounted").existsAsFile(), GetParam().ok);
    EXPECT_FALSE (mount.getSiblingFile (mount.getFileName() + "-elsewhere").getChildFile (".mounted").exists())
        << "an image opened at another place is closed again";
}

// On success the output stays empty. In the last case hdiutil itself succeeds but at another
// folder, which must count as a failure.
INSTANTIATE_TEST_SUITE_P (Cases, MacAttach, ::testing::Values (
    AttachCase { "mounted", "zav-image", true, "" },
    AttachCase { "not_an_image", "PK\x03\x04", false, "hdiutil: attach failed - image not recognized" },
    AttachCase { "no_image", nullptr, false, "hdiutil: attach failed - No such file or directory" },
    AttachCase { "mounted_elsewhere", "zav-image elsewhere", false, "hdiutil did not open it at @" }),
    [] (const auto& p) { return std::string (p.param.label); });

TEST (MacDetach, ClosesWhatWasOpenedAndSaysWhyWhenNothingIs)
{
    test::TempFolder folder;
    const auto image = folder / "update.dmg";
    const auto mount = folder / "mount";
    image.replaceWithText ("zav-image");

    juce::String output;
    // Stops the test on failure, since closing means nothing unless the image was opened.
    ASSERT_TRUE (attachImage (standIns(), image, mount, output)) << output;
    EXPECT_TRUE (detachImage (standIns(), mount, output)) << output;
    EXPECT_FALSE (mount.getChildFile (".mounted").exists());

    // The same call again now finds nothing mounted, and output must hold the reason.
    EXPECT_FALSE (detachImage (standIns(), mount, output));
    EXPECT_EQ (output, "hdiutil: detach failed - No such file or directory");
}

TEST (MacHdiutil, AMissingProgramIsNamed)
{
    test::TempFolder folder;
    // A folder that doesn't exist, so the program can't be started; the message then gives the
    // full path that was tried.
    const Tools none { folder / "no tools" };
    juce::String output;

    EXPECT_FALSE (attachImage (none, folder / "update.dmg", folder / "mount", output));
    EXPECT_EQ (output, "Couldn't run " + none.path ("hdiutil"));
}
}
