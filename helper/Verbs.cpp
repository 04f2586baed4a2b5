#include "Verbs.h"

#include "ArchiveIntake.h"
#include "BundleUnpack.h"
#include "FolderChange.h"
#include "PlacedRecord.h"
#include "TreeRemove.h"
#include "TrustedFolder.h"
#include "catalog/ProductTable.h"
#include "catalog/VersionText.h"
#include "install/BundleLinks.h"
#include "install/Ed25519Check.h"
#include "install/KeyDocument.h"
#include "install/SignedText.h"
#include "platform/NativeBinary.h"

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>

#include <cerrno>
#include <ctime>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace
{
    constexpr const char* bundleSuffix = ".vst3";

    // Free space an unpacking leaves to the file system's users.
    constexpr std::uint64_t spareBytes = std::uint64_t (64) << 20;

    // Long enough for another run's unpacking of a large bundle, short of any caller's patience.
    constexpr int lockWaitMs = 50 * 1000;

    // How a placement is trusted, and so which verb and polkit action it came under.
    enum class Trust
    {
        signedNotOlder,   // the maker's signature, no older than what root placed: an answer may be kept
        signedAnyVersion, // the maker's signature, an older version allowed: asked for every time
        unsigned_         // nobody's signature: asked for every time
    };

    // The staging folder goes on every way out, with an old copy swapped into it.
    struct Staging
    {
        FolderChange& change;
        std::string name;
        ~Staging() { if (! name.empty()) removeTree (change.folder(), name); }
    };

    // The folder's lock, taken once the archive has arrived and passed its checks.
    std::unique_ptr<FolderChange> lockedChange (Fd folder, const std::string& path, std::string& sentence)
    {
        auto change = std::make_unique<FolderChange> (std::move (folder), lockWaitMs);

        if (change->isLocked())
            return change;

        sentence = change->hasLockFile() ? "Another installation or update is still changing " + path + ". Try again when it has finished."
                                         : "Couldn't take the helper's lock in /run/zuviver-helper.";
        return nullptr;
    }

    bool sizeFrom (const std::string& text, std::uint64_t& size, std::string& sentence)
    {
        if (text.empty() || text.size() > 19 || text.find_first_not_of ("0123456789") != std::string::npos)
        {
            sentence = "The helper refuses the archive size \"" + text + "\".";
            return false;
        }

        size = std::stoull (text);
        return true;
    }

    // Root's staging folder, as the helper sees it by path: nobody else can enter it.
    fs::path stagedPath (const std::string& folder, const std::string& staging, const std::string& name)
    {
        return fs::path (folder) / staging / name;
    }

    // An archive taken from the input into a nameless file of root's, and its digest.
    struct Archive
    {
        Fd file;
        std::string sha256;
    };

    // What a placement was asked for: its archive's size and, when signed,
    // the version and signature the maker's signed text must hold.
    struct Request
    {
        Trust trust;
        std::uint64_t size = 0;
        std::string version, signature, keys;

        bool isSigned() const { return trust != Trust::unsigned_; }
    };

    // The words after the verb's own: SIZE, or VERSION SIZE SIGNATURE KEYS
    // when signed, KEYS being the maker's key document in base64.
    bool requestFrom (Trust trust, const std::vector<std::string>& words, Request& request, std::string& sentence)
    {
        request.trust = trust;

        if (words.size() != (request.isSigned() ? 4u : 1u))
        {
            sentence = "The helper was asked to place something without its version, size, signature and keys.";
            return false;
        }

        if (request.isSigned())
        {
            const auto keys = bytesFromBase64 (words[3], keyDocument::maxBytes * 4 / 3 + 4);
            request.version = words[0];
            request.signature = words[2];
            request.keys.assign (keys.begin(), keys.end());
        }

        return sizeFrom (words[request.isSigned() ? 1 : 0], request.size, sentence);
    }

    // Opens the trusted folder at `path` and takes the archive into it; when
    // signed, checks the maker's signature over the text `signedTextOf` makes
    // of the digest, before anything of the archive is read.
    bool receive (int input, const std::string& path, bool create, const Request& request, const HelperTrust& keys,
                  PlacedRecord& record, const std::function<std::string (const std::string&)>& signedTextOf,
                  const std::string& what, Fd& folder, Archive& archive, std::string& sentence)
    {
        std::string reason;

        if (! openTrustedFolder (path, create, folder, sentence))
            return false;

        if (! takeInArchive (input, folder.get(), request.size, {}, archive.file, archive.sha256, reason))
        {
            sentence = what + " was refused: " + reason + ".";
            return false;
        }

        if (! request.isSigned())
            return true;

        if (keys.publicKey.empty())
        {
            sentence = "This helper holds no key of REZ EVIRA's to check a signature with.";
            return false;
        }

        // The signing keys come from the maker's key document, which must
        // lead back to the root key built in here.
        std::string trusted;

        if (! record.trustKeys (request.keys, keys.publicKey, (std::int64_t) std::time (nullptr), trusted, sentence))
            return false;

        const auto text = signedTextOf (archive.sha256);

        if (text.empty() || ! keyDocument::signingKeyHolds (trusted, text, request.signature))
        {
            sentence = what + " was refused: it is not signed by REZ EVIRA as what was asked for.";
            return false;
        }

        return true;
    }

    // Below the version root placed last only when asked for again.
    bool versionAllowed (Trust trust, const PlacedRecord& record, const std::string& key, const std::string& shownName,
                         const std::string& version, std::string& sentence)
    {
        const auto placed = record.versionOf (key);

        if (trust != Trust::signedNotOlder || placed.empty() || compareVersionTexts (version, placed) >= 0)
            return true;

        sentence = shownName + " " + version + " is older than the " + placed
                 + " placed for everyone, so it is placed only when the administrator is asked again.";
        return false;
    }

    // The folder's lock, and under it root's record, which a signed request may not go below.
    std::unique_ptr<FolderChange> lockedAbove (Fd folder, const std::string& path, const Request& request, PlacedRecord& record,
                                               const std::string& key, const std::string& shownName, std::string& sentence)
    {
        auto change = lockedChange (std::move (folder), path, sentence);

        if (change != nullptr && request.isSigned()
            && (! record.load (sentence) || ! versionAllowed (request.trust, record, key, shownName, request.version, sentence)))
            return nullptr;

        return change;
    }

    bool unpackStaged (FolderChange& change, const Staging& staging, const Archive& archive,
                       const std::vector<std::pair<std::string, std::string>>& tops, const std::string& what, std::string& sentence)
    {
        const Fd stagingFd (::openat (change.folder(), staging.name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        std::string reason;

        // Root may write into the blocks kept for it; an unpacking leaves the users what they had.
        UnpackLimits limits;
        struct statvfs space {};

        if (stagingFd.valid() && ::fstatvfs (stagingFd.get(), &space) == 0)
        {
            const auto free = (std::uint64_t) space.f_bavail * space.f_frsize;
            limits.maxBytes = std::min (limits.maxBytes, free > spareBytes ? free - spareBytes : 0);
        }

        if (stagingFd.valid() && unpackTops (archive.file.get(), stagingFd.get(), tops, limits, reason))
            return true;

        sentence = what + " was refused: " + (reason.empty() ? std::string ("it could not be unpacked") : reason) + ".";
        return false;
    }

    bool place (Trust trust, const std::vector<std::string>& args, int input, const HelperPlaces& places,
                const HelperTrust& keys, std::string& sentence)
    {
        const auto* product = args.empty() ? nullptr : productWithId (args[0]);

        if (product == nullptr)
        {
            sentence = args.empty() ? "The helper was asked to place a plug-in without naming its product."
                                    : "The helper does not know the product \"" + args[0] + "\".";
            return false;
        }

        const auto& productId = args[0];
        const auto bundle = product->name + bundleSuffix;
        const auto what = "The plug-in sent for placing";
        Request request;
        Fd folder;
        Archive archive;
        PlacedRecord record (places.recordFolder);

        const auto textOf = [&] (const std::string& sha256) { return signedText::archive (productId, request.version, keys.platformWord, sha256); };

        if (! requestFrom (trust, { args.begin() + 1, args.end() }, request, sentence)
            || ! receive (input, places.pluginFolder, true, request, keys, record, textOf, what, folder, archive, sentence))
            return false;

        const auto change = lockedAbove (std::move (folder), places.pluginFolder, request, record, productId, product->name, sentence);
        if (change == nullptr)
            return false;

        change->mendLeftovers (bundle);

        Staging staging { *change, {} };
        if (! change->makeStaging (staging.name, sentence)
            || ! unpackStaged (*change, staging, archive, { { bundle, bundle } }, what, sentence))
            return false;

        // Checked in root's own copy, after the unpacking: nobody can change it any more.
        const auto staged = stagedPath (places.pluginFolder, staging.name, bundle);

        if (! bundleLinksStayInside (staged))
        {
            sentence = std::string (what) + " was refused: a link in " + bundle + " leads out of it.";
            return false;
        }

        if (platform::nativePluginBinaryPath (staged.string()).empty())
        {
            sentence = std::string (what) + " was refused: " + bundle + " has no binary for this computer.";
            return false;
        }

        // Recorded first: a swap that then fails leaves the floor where the caller was going anyway.
        if (request.isSigned() && ! record.set (productId, request.version, archive.sha256, sentence))
            return false;

        return change->swapIn (staging.name, bundle, sentence);
    }

    bool remove (const std::vector<std::string>& args, const HelperPlaces& places, std::string& sentence)
    {
        const auto* product = args.size() == 1 ? productWithId (args[0]) : nullptr;

        if (product == nullptr)
        {
            sentence = args.size() == 1 ? "The helper does not know the product \"" + args[0] + "\"."
                                        : "The helper was asked to remove something other than one product.";
            return false;
        }

        // Without the folder there is nothing to remove.
        struct stat info {};
        if (::lstat (places.pluginFolder.c_str(), &info) != 0 && errno == ENOENT)
            return true;

        Fd folder;
        if (! openTrustedFolder (places.pluginFolder, false, folder, sentence))
            return false;

        const auto change = lockedChange (std::move (folder), places.pluginFolder, sentence);
        if (change == nullptr)
            return false;

        const auto bundle = product->name + bundleSuffix;
        change->mendLeftovers (bundle);

        Staging staging { *change, {} };
        return change->makeStaging (staging.name, sentence) && change->takeAway (staging.name, bundle, sentence);
    }

    // Every path below the folder with its kind, so that two trees can be compared.
    std::set<std::string> listingOf (const fs::path& root)
    {
        std::set<std::string> listing;
        std::error_code ec;

        for (fs::recursive_directory_iterator it (root, ec), end; it != end && ! ec; it.increment (ec))
        {
            const auto kind = it->symlink_status (ec).type();
            listing.insert (it->path().lexically_relative (root).string() + (kind == fs::file_type::directory ? "/" : kind == fs::file_type::symlink ? "@" : ""));
        }

        if (ec)
            listing.insert ("?");

        return listing;
    }

    bool replaceApp (Trust trust, const std::vector<std::string>& args, int input, const HelperPlaces& places,
                     const HelperTrust& keys, std::string& sentence)
    {
        const auto current = fs::path (places.appFolder) / places.appName;
        const auto what = "The update";
        Request request;
        struct stat info {};

        if (! requestFrom (trust, args, request, sentence))
            return false;

        if (::lstat (current.c_str(), &info) != 0 || ! S_ISDIR (info.st_mode))
        {
            sentence = "There is no application at " + current.string() + " to update.";
            return false;
        }

        Fd folder;
        Archive archive;
        PlacedRecord record (places.recordFolder);
        std::string reason;

        const auto textOf = [&] (const std::string& sha256) { return signedText::update (keys.platformWord, request.version, sha256); };

        if (! receive (input, places.appFolder, false, request, keys, record, textOf, what, folder, archive, sentence))
            return false;

        const auto inImage = onlyTopEndingIn (archive.file.get(), ".app", reason);

        if (inImage.empty())
        {
            sentence = std::string (what) + " was refused: " + reason + ".";
            return false;
        }

        const auto change = lockedAbove (std::move (folder), places.appFolder, request, record, places.appName, "REZ EVIRA Zuviver", sentence);
        if (change == nullptr)
            return false;

        change->mendLeftovers (places.appName);

        Staging staging { *change, {} };
        if (! change->makeStaging (staging.name, sentence)
            || ! unpackStaged (*change, staging, archive, { { inImage, places.appName } }, what, sentence))
            return false;

        const auto received = stagedPath (places.appFolder, staging.name, places.appName);

        if (! bundleLinksStayInside (received))
        {
            sentence = "The update was refused: a link in its app leads out of it.";
            return false;
        }

        if (platform::checkProgram ((received / places.appProgram).string()) != platform::ProgramState::runnable)
        {
            sentence = "The update was refused: its app has no program for this computer at " + places.appProgram + ".";
            return false;
        }

        // The package manager's list of the application's files stays true.
        if (listingOf (received) != listingOf (current))
        {
            sentence = "This update adds or removes files of the installed application, so it was not applied; install its new package instead.";
            return false;
        }

        if (request.isSigned() && ! record.set (places.appName, request.version, archive.sha256, sentence))
            return false;

        return change->swapIn (staging.name, places.appName, sentence);
    }
}

bool runVerb (const std::vector<std::string>& words, int input, const HelperPlaces& places, const HelperTrust& trust,
              std::string& sentence)
{
    if (words.empty())
    {
        sentence = "The helper was started without a command.";
        return false;
    }

    const auto& verb = words[0];
    const std::vector<std::string> args (words.begin() + 1, words.end());
    const bool placing = verb == "place" || verb == "place-older" || verb == "place-unsigned";
    const bool replacing = verb == "replace-app" || verb == "replace-app-unsigned";

    // Archives come as streams; a terminal would only hang.
    if ((placing || replacing) && ::isatty (input))
    {
        sentence = "The helper reads what it places from a pipe, not a terminal.";
        return false;
    }

    if (placing)
        return place (verb == "place" ? Trust::signedNotOlder : verb == "place-older" ? Trust::signedAnyVersion : Trust::unsigned_,
                      args, input, places, trust, sentence);

    if (replacing)
        return replaceApp (verb == "replace-app" ? Trust::signedNotOlder : Trust::unsigned_, args, input, places, trust, sentence);

    if (verb == "remove")
        return remove (args, places, sentence);

    sentence = "The helper does not know the command \"" + verb + "\".";
    return false;
}
