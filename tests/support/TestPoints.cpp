/*
 * Steers another process through empty files in a shared folder: POINT.hold makes a step wait, and
 * POINT.reached shows that it got there.
 */
#include "support/TestPoints.h"

namespace test
{
TestPoints::TestPoints (const juce::File& f) : folder (f)
{
    folder.createDirectory();
}

TestPoints::~TestPoints()
{
    // Only the holds are removed; the .reached marks stay in the folder.
    for (const auto& held : folder.findChildFiles (juce::File::findFiles, false, "*.hold"))
        held.deleteFile();
}

juce::String TestPoints::environment() const { return "ZAV_TEST_POINTS=" + folder.getFullPathName(); }

bool TestPoints::hold (const juce::String& point) const    { return folder.getChildFile (point + ".hold").create().wasOk(); }
bool TestPoints::release (const juce::String& point) const { return folder.getChildFile (point + ".hold").deleteFile(); }
bool TestPoints::reached (const juce::String& point) const { return folder.getChildFile (point + ".reached").exists(); }
}
