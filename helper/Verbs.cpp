#include "Verbs.h"

#include "BundleName.h"
#include "FolderChange.h"
#include "TarReceive.h"
#include "TreeRemove.h"
#include "TrustedFolder.h"
#include "install/BundleLinks.h"
#include "platform/NativeBinary.h"

#include <algorithm>
#include <filesystem>
#include <memory>
#include <set>

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace
{
    constexpr const char* bundleSuffix = ".vst3";
    constexpr size_t maxBundles = 8;

    // Long enough for another run's copy of a large bundle, short of any caller's patience.
    constexpr int lockWaitMs = 50 * 1000;

    bool namesAreValid (const std::vector<std::string>& names, std::string& sentence)
    {
        const std::set<std::string> distinct (names.begin(), names.end());

        if (names.empty() || names.size() > maxBundles || distinct.size() != names.size())
        {
            sentence = "The helper was asked for no plug-in, too many, or one twice.";
            return false;
        }

        for (const auto& name : names)
            if (! isBundleName (name, bundleSuffix))
            {
                sentence = "The helper refuses the plug-in name \"" + name + "\".";
                return false;
            }

        return true;
    }

    // The staging folder goes on every way out, with an old copy swapped into it.
    struct Staging
    {
        FolderChange& change;
        std::string name;
        ~Staging() { if (! name.empty()) removeTree (change.folder(), name); }
    };

    // The trusted folder at `path`, opened and locked; null with a sentence when it cannot be.
    std::unique_ptr<FolderChange> changeOf (const std::string& path, bool create, std::string& sentence)
    {
        Fd folder;
        if (! openTrustedFolder (path, create, folder, sentence))
            return nullptr;

        auto change = std::make_unique<FolderChange> (std::move (folder), lockWaitMs);

        if (change->isLocked())
            return change;

        sentence = change->hasLockFile() ? "Another installation or update is still changing " + path + ". Try again when it has finished."
                                         : "Couldn't take the helper's lock in /run/zuviver-helper.";
        return nullptr;
    }

    // Receives the stream into the staging folder; `what` begins the sentence of a refusal.
    bool receiveStaged (FolderChange& change, const Staging& staging, int input, const std::vector<std::string>& tops,
                        const std::string& what, std::string& sentence)
    {
        const Fd stagingFd (::openat (change.folder(), staging.name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        std::string reason;

        if (stagingFd.valid() && receiveTree (input, stagingFd.get(), tops, {}, reason))
            return true;

        sentence = what + " was refused: " + (reason.empty() ? std::string ("it could not be received") : reason) + ".";
        return false;
    }

    // Root's staging folder, as the helper sees it by path: nobody else can enter it.
    fs::path stagedPath (const std::string& folder, const std::string& staging, const std::string& name)
    {
        return fs::path (folder) / staging / name;
    }

    bool place (const std::vector<std::string>& names, int input, const HelperPlaces& places, std::string& sentence)
    {
        if (! namesAreValid (names, sentence))
            return false;

        const auto change = changeOf (places.pluginFolder, true, sentence);
        if (change == nullptr)
            return false;

        for (const auto& name : names)
            change->mendLeftovers (name);

        Staging staging { *change, {} };
        if (! change->makeStaging (staging.name, sentence)
            || ! receiveStaged (*change, staging, input, names, "The plug-in sent for placing", sentence))
            return false;

        // Checked in root's own copy, after the copy: nobody can change it any more.
        for (const auto& name : names)
            if (! bundleLinksStayInside (stagedPath (places.pluginFolder, staging.name, name)))
            {
                sentence = "The plug-in sent for placing was refused: a link in " + name + " leads out of it.";
                return false;
            }

        for (const auto& name : names)
            if (! change->swapIn (staging.name, name, sentence))
                return false;

        return true;
    }

    bool remove (const std::vector<std::string>& names, const HelperPlaces& places, std::string& sentence)
    {
        if (! namesAreValid (names, sentence))
            return false;

        // Without the folder there is nothing to remove.
        struct stat info {};
        if (::lstat (places.pluginFolder.c_str(), &info) != 0 && errno == ENOENT)
            return true;

        const auto change = changeOf (places.pluginFolder, false, sentence);
        if (change == nullptr)
            return false;

        for (const auto& name : names)
            change->mendLeftovers (name);

        Staging staging { *change, {} };
        if (! change->makeStaging (staging.name, sentence))
            return false;

        for (const auto& name : names)
            if (! change->takeAway (staging.name, name, sentence))
                return false;

        return true;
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

    bool replaceApp (int input, const HelperPlaces& places, std::string& sentence)
    {
        const auto change = changeOf (places.appFolder, false, sentence);
        if (change == nullptr)
            return false;

        change->mendLeftovers (places.appName);

        const auto current = fs::path (places.appFolder) / places.appName;
        struct stat info {};

        if (::lstat (current.c_str(), &info) != 0 || ! S_ISDIR (info.st_mode))
        {
            sentence = "There is no application at " + current.string() + " to update.";
            return false;
        }

        Staging staging { *change, {} };
        if (! change->makeStaging (staging.name, sentence)
            || ! receiveStaged (*change, staging, input, { places.appName }, "The update", sentence))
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

        return change->swapIn (staging.name, places.appName, sentence);
    }
}

bool runVerb (const std::vector<std::string>& words, int input, const HelperPlaces& places, std::string& sentence)
{
    if (words.empty())
    {
        sentence = "The helper was started without a command.";
        return false;
    }

    const auto& verb = words[0];
    const std::vector<std::string> names (words.begin() + 1, words.end());

    // Bundles and applications come as streams; a terminal would only hang.
    if ((verb == "place" || verb == "replace-app") && ::isatty (input))
    {
        sentence = "The helper reads what it places from a pipe, not a terminal.";
        return false;
    }

    if (verb == "place")
        return place (names, input, places, sentence);

    if (verb == "remove")
        return remove (names, places, sentence);

    if (verb == "replace-app" && names.empty())
        return replaceApp (input, places, sentence);

    sentence = "The helper does not know the command \"" + verb + "\".";
    return false;
}
