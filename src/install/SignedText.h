#pragma once

#include <string>

/** The exact texts the maker signs, free of the framework, so that the
    application and the privileged helper check the very same bytes. The
    first line names the purpose, so a signature of one kind never passes for
    another. */
namespace signedText
{
    /** An installer archive's offer: the product, its version, the platform
        and the archive's SHA-256, one line each. Empty when a field is empty
        or holds a line break or another control character (it could then be
        read as a field of its own), or when the digest is not 64 hexadecimal
        digits. */
    std::string archive (const std::string& productId, const std::string& version,
                         const std::string& platformWord, const std::string& sha256);

    /** An update image's offer: the platform, the version and the image's SHA-256. */
    std::string update (const std::string& platformWord, const std::string& version, const std::string& sha256);
}
