/*
 * Converts both framework strings and leaves the ordering to `compareVersionTexts`.
 */
#include "catalog/Version.h"

#include "catalog/VersionText.h"

int compareVersions (const juce::String& a, const juce::String& b)
{
    return compareVersionTexts (a.toStdString(), b.toStdString());
}
