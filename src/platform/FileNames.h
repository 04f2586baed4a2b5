#pragma once

#include <juce_core/juce_core.h>

#include <optional>

namespace platform
{
    /** The form of a relative path in which two paths are equal exactly when
        the file system the application unpacks into takes them for the same
        entry: as they stand where names are told apart byte for byte, folded
        to one case and one Unicode form where the file system ignores case
        and normalisation, as a Mac's does by default. Nothing when it can't
        be made: the caller then refuses the path rather than compare it as
        it stands. */
    std::optional<juce::String> comparableName (const juce::String& path);
}
