/*
 * Compares drawn pictures pixel by pixel, forgiving slight colour shifts and a small share of
 * pixels that differ more. matchesReference() finds the reference file for the JUCE version in
 * use, then either rewrites it or compares against it, and leaves the new picture in the output
 * folder when they differ too much. lookAlike() applies the same limits to two pictures in memory.
 */
#include <gtest/gtest.h>

#include "support/Pictures.h"

namespace test
{
namespace
{
    // On the 0 to 255 scale of one channel: a difference of 24 still passes, 25 makes the pixel
    // count.
    constexpr int channelTolerance = 24;
    // One pixel in 2000: a picture of 800 by 600 has 480000 pixels, so 240 may differ. The limit
    // is rounded down, so one of 40 by 40 (0.8) may have none.
    constexpr double differingShare = 0.0005;

    // Walks the size of `a` alone, so callers compare the bounds first.
    int differingPixels (const juce::Image& a, const juce::Image& b)
    {
        int count = 0;

        for (int y = 0; y < a.getHeight(); ++y)
            for (int x = 0; x < a.getWidth(); ++x)
            {
                const auto p = a.getPixelAt (x, y), q = b.getPixelAt (x, y);

                // One channel out of tolerance is enough, and a pixel counts once however many
                // are.
                if (std::abs (p.getRed() - q.getRed()) > channelTolerance
                    || std::abs (p.getGreen() - q.getGreen()) > channelTolerance
                    || std::abs (p.getBlue() - q.getBlue()) > channelTolerance
                    || std::abs (p.getAlpha() - q.getAlpha()) > channelTolerance)
                    ++count;
            }

        return count;
    }

    // JUCE 8 shapes and places glyphs anew: its text differs from JUCE 7's in
    // far more pixels than the tolerance allows, while everything else draws
    // the same. So each later major version has references of its own beside
    // JUCE 7's, which keep the plain name.
    juce::File referenceFor (const juce::String& relativePath)
    {
        const auto plain = juce::File (ZAV_TEST_SOURCE_DIR).getChildFile (relativePath);

        if (JUCE_MAJOR_VERSION == 7)
            return plain;

        // With JUCE 8, "shots/main.png" becomes "shots/main-juce8.png" in the same folder.
        return plain.getSiblingFile (plain.getFileNameWithoutExtension() + "-juce" + juce::String (JUCE_MAJOR_VERSION)
                                     + plain.getFileExtension());
    }

    bool writePng (const juce::Image& image, const juce::File& file)
    {
        file.getParentDirectory().createDirectory();
        juce::MemoryOutputStream png;
        // Encoded in memory first, so a failed encoding leaves an existing file untouched.
        return juce::PNGImageFormat().writeImageToStream (image, png) && file.replaceWithData (png.getData(), png.getDataSize());
    }
}

bool lookAlike (const juce::Image& picture, const juce::Image& expected)
{
    return picture.getBounds() == expected.getBounds()
        && differingPixels (picture, expected) <= (int) (differingShare * picture.getWidth() * picture.getHeight());
}

::testing::AssertionResult matchesReference (const juce::Image& picture, const juce::String& relativePath)
{
    const auto reference = referenceFor (relativePath);
    // Takes the reference's file name without its folders, so the JUCE suffix carries over to the
    // output.
    const auto actual = juce::File (ZAV_TEST_OUTPUT_DIR).getChildFile (reference.getFileName());

    // Any text in the variable switches to rewriting, even "0", and nothing is compared in that
    // run.
    if (juce::SystemStats::getEnvironmentVariable ("ZAV_UPDATE_REFERENCE", {}).isNotEmpty())
        return writePng (picture, reference) ? ::testing::AssertionSuccess() << "reference rewritten"
                                             : ::testing::AssertionFailure() << "couldn't write " << reference.getFullPathName();

    const auto expected = juce::ImageFileFormat::loadFrom (reference);

    if (! expected.isValid())
        return ::testing::AssertionFailure() << "no reference picture at " << reference.getFullPathName();

    // Another size counts as every pixel differing, which is over the limit for any picture that
    // isn't empty.
    const auto differing = expected.getBounds() == picture.getBounds() ? differingPixels (picture, expected)
                                                                       : picture.getWidth() * picture.getHeight();
    const auto allowed = (int) (differingShare * picture.getWidth() * picture.getHeight());

    if (differing <= allowed)
        return ::testing::AssertionSuccess();

    writePng (picture, actual);
    // The message ends in a command that reruns just this test in rewriting mode. It takes the
    // name from current_test_info(), which is null outside a running test, so call this only from
    // within one.
    return ::testing::AssertionFailure()
        << differing << " pixels differ from " << reference.getFullPathName() << " (at most " << allowed
        << " may); the new picture is " << actual.getFullPathName()
        << ". If the change is intended, refresh the reference: ZAV_UPDATE_REFERENCE=1 "
        << juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName() << " --gtest_filter="
        << ::testing::UnitTest::GetInstance()->current_test_info()->test_suite_name() << "."
        << ::testing::UnitTest::GetInstance()->current_test_info()->name();
}
}
