#pragma once

#include "install/Installed.h"

#include <gtest/gtest.h>

namespace test
{
    /** Records a version through Installed::set, with its sentence on failure. */
    inline ::testing::AssertionResult recorded (const juce::String& id, const juce::String& version)
    {
        juce::String error;

        if (Installed::set (id, version, error))
            return ::testing::AssertionSuccess();

        return ::testing::AssertionFailure() << error;
    }
}
