#pragma once

#include <juce_core/juce_core.h>

#include <vector>

namespace platform
{
    /** A folder tree and the name it has in the stream. */
    struct StreamedTree
    {
        juce::File folder;
        juce::String name;
    };

    /** Writes the trees as one tar stream to `socket` (sent without SIGPIPE),
        each folder before what lies in it: folders, regular files with their
        execute bits, links as links; then the end entry of StreamEnd.h. False when a file cannot be read or the
        reader stopped reading (it then says why itself). */
    bool writeBundleStream (int socket, const std::vector<StreamedTree>& trees);
}
