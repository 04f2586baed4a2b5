#pragma once

#include <juce_core/juce_core.h>

#include <string>
#include <vector>

/** True when the archive's entry names are all safe to unpack: valid UTF-8,
    no control characters, no absolute path, no ".." part, and none at or
    below a symbolic link that the archive itself makes. `opened` is the
    same archive opened with juce::ZipFile; its entries must be the ones
    checked, or the archive is refused too. JUCE 7.0.5 decodes names leniently
    and recurses without end on some invalid ones, so every name is checked
    as raw bytes before anything is unpacked. */
bool zipEntryNamesAreSafe (const juce::File& zip, const juce::ZipFile& opened);

/** Whether any of an archive's relative paths, each given in the form in
    which the file system compares names (platform::comparableName), lies at
    or below one that is a link (`isLink`): the unpacking writes through links
    already made, and a file system that ignores case or normalisation takes
    differently written paths for the same entry. */
bool anyEntryUnderALink (const std::vector<std::string>& keys, const std::vector<bool>& isLink);
