#pragma once

#include <juce_core/juce_core.h>

#include <vector>

namespace test
{
    /** One entry of a ZIP archive made by a test, crafted as it pleases. */
    struct CraftedEntry
    {
        enum class Kind { folder, file, link, fifo, device };

        std::string path;
        Kind kind = Kind::file;
        int mode = 0644;
        std::string content;   // a file's bytes, or a link's target
    };

    /** Writes the entries, in order, as a ZIP archive (libarchive's writer,
        Unix modes kept); a pipe or device is written as a file whose mode in
        the central directory then says what it is. */
    juce::File makeCraftedZip (const juce::File& file, const std::vector<CraftedEntry>& entries);

    /** A bundle "NAME/" with a binary that loads on this machine (its marker
        after the code, as binaryText reads it), a plain file saying
        `marker`, a subfolder and a link inside. */
    std::vector<CraftedEntry> bundleEntries (const std::string& name, const std::string& marker);
}
