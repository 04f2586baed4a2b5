#pragma once

// The last entry of every bundle stream sent to the privileged helper: an
// empty file of this name at the top. A stream without it was cut off, even
// where the cut fell between two entries and the tar stream reads as whole.
namespace platform
{
    constexpr const char* bundleStreamEnd = ".zav-stream-end";
}
