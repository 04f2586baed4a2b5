#pragma once

#include "Fd.h"
#include "install/KeyDocument.h"

#include <map>
#include <string>

/** Root's own record of the signed versions it placed, one line per key (a
    product's id, or the application's): the version and the archive's
    SHA-256; and of the maker's key document it trusts now. It lies in a folder only root may enter, so no user can change
    it, read it or hold its lock, and is replaced in one step. A placement
    that is not asked for again may not go below the version recorded here. */
class PlacedRecord
{
public:
    explicit PlacedRecord (std::string folderPath) : path (std::move (folderPath)) {}

    /** Reads the record; a missing one is empty. False with a sentence when
        its folder is not root's alone or it cannot be read. */
    bool load (std::string& sentence);

    /** The version recorded for `key`; empty when there is none. */
    std::string versionOf (const std::string& key) const;

    /** Records `version` and `sha256` for `key` under the record's lock,
        over what another run may have recorded meanwhile, and writes it
        through to the disk. False with a sentence when it cannot. */
    bool set (const std::string& key, const std::string& version, const std::string& sha256, std::string& sentence);

    /** The key document to check a signature with: `offered` when
        keyDocument::judge accepts it against the one kept here (or the
        built-in root when none is), which it then replaces; else the kept
        one while it is still valid, so a caller that has not yet seen a
        newer document is held to it. False with a sentence when neither
        may be trusted or the record cannot be read or written. */
    bool trustKeys (const std::string& offered, const std::string& builtInRoot, std::int64_t now,
                    std::string& trusted, std::string& sentence);

private:
    struct Entry
    {
        std::string version, sha256;
    };

    std::string path;
    Fd folder;
    std::map<std::string, Entry> entries;

    bool openFolder (std::string& sentence);
    bool read (std::string& sentence);
    bool readFile (const char* name, std::string& text, std::string& sentence) const;
    bool writeFile (const char* name, const std::string& text, std::string& sentence) const;
};
