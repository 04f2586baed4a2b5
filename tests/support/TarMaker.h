#pragma once

#include <juce_core/juce_core.h>

#include <vector>

namespace test
{
    /** One entry of a tar stream made by a test, crafted as it pleases. */
    struct TarEntry
    {
        enum class Kind { folder, file, link, hardLink, fifo, device };

        std::string path;
        Kind kind = Kind::file;
        int mode = 0644;
        std::string content;   // a file's bytes, or a link's target
    };

    /** Writes the entries, in order, as a tar file, with the helper's end entry
        after them unless `ended` is false. */
    juce::File makeTar (const juce::File& file, const std::vector<TarEntry>& entries, bool ended = true);

    /** A bundle "NAME/" with a program, a plain file, a subfolder and a link inside. */
    std::vector<TarEntry> bundleEntries (const std::string& name, const std::string& marker);
}
