#pragma once

#include <gtest/gtest.h>
#include <juce_graphics/juce_graphics.h>

namespace test
{
    /** Compares a picture with the committed reference `tests/<relativePath>`
        under a small per-pixel tolerance (font rasterisers may differ in a few
        edge pixels between machines; a change of drawing or layout moves far
        more). That reference is JUCE 7's; a build with a later major version N
        compares with its own, the same name ending in `-juceN` before the
        extension. On a mismatch the picture is kept in the build's test-output
        folder, and the message says where and how to refresh the reference
        when the change is intended. With ZAV_UPDATE_REFERENCE set, the
        reference is rewritten instead. */
    ::testing::AssertionResult matchesReference (const juce::Image& picture, const juce::String& relativePath);

    /** Whether two pictures of the same size look alike under the same tolerance. */
    bool lookAlike (const juce::Image& picture, const juce::Image& expected);
}
