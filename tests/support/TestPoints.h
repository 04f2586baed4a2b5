#pragma once

#include <juce_core/juce_core.h>

namespace test
{
    /** The folder through which the tests' build of the application marks the
        named points of its steps that it reached, and is held at some
        (ZAV_TEST_POINTS, tests/support/TestBuildSettings.cpp). Whatever is
        still held is let go when this goes, so that a test that fails half
        way never leaves a step waiting. */
    struct TestPoints
    {
        explicit TestPoints (const juce::File& folder);
        ~TestPoints();

        /** "ZAV_TEST_POINTS=…", for a child's environment. */
        juce::String environment() const;

        /** From now on the step waits at `point` until release(). */
        bool hold (const juce::String& point) const;
        bool release (const juce::String& point) const;
        bool reached (const juce::String& point) const;

        const juce::File folder;

        JUCE_DECLARE_NON_COPYABLE (TestPoints)
    };
}
