#include "platform/Privileged.h"

#include "platform/AppBundle.h"
#include "platform/Locations.h"
#include "platform/Subprocess.h"

#include <climits>
#include <cstdlib>
#include <mutex>

#include <fcntl.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

// The Linux side: every privileged step is one run of our helper program, by
// pkexec under the helper's own polkit actions (their messages are the
// password prompt). An installer archive or update image reaches it whole on
// its standard input, so root never reads the user's files by path, and
// checks the maker's signature over exactly the bytes it then unpacks.
namespace platform
{
namespace
{
    constexpr const char* helperName = "zuviver-helper";

    // pkexec's statuses when its dialog was dismissed, and when it could not authorise at all.
    constexpr int dismissed = 126;
    constexpr int notAuthorised = 127;

    // pkcheck's status when the action needs an authentication that was not asked for.
    constexpr int challenge = 2;

    // Beside the application folder, as the package and the build both place it.
    juce::File helperProgram()
    {
        const auto bundle = runningBundle();
        const auto beside = bundle != juce::File() ? bundle : juce::File ("/proc/self/exe").getLinkedTarget();
        return beside.getSiblingFile (helperName);
    }

    struct HelperRun
    {
        bool started = false;
        bool fed = true;
        int status = -1;
        juce::String output;
        juce::uint32 tookMs = 0;
    };

    juce::StringArray commandFor (const juce::File& helper, const juce::StringArray& words)
    {
        const auto mode = juce::SystemStats::getEnvironmentVariable ("ZAV_ADMIN_TEST", {});
        juce::StringArray args;

        if (mode == "sudo")
            args.addArray ({ "/usr/bin/sudo", "-n" });
        else if (mode != "noprivs" && ::geteuid() != 0)
            args.add ("/usr/bin/pkexec");

        args.add (helper.getFullPathName());
        args.addArray (words);
        return args;
    }

    // Writes the open file whole to the socket, without SIGPIPE; false when
    // it cannot be read or the reader stopped reading (it then says why itself).
    bool sendFile (int socket, int file)
    {
        char block[64 * 1024];

        for (;;)
        {
            const auto n = ::read (file, block, sizeof (block));

            if (n < 0 && errno == EINTR)
                continue;

            if (n <= 0)
                return n == 0;

            for (ssize_t sent = 0; sent < n;)
            {
                const auto w = ::send (socket, block + sent, (size_t) (n - sent), MSG_NOSIGNAL);

                if (w < 0 && errno == EINTR)
                    continue;

                if (w <= 0)
                    return false;

                sent += w;
            }
        }
    }

    // Runs the helper with `words`, its standard input fed with the file open
    // as `feed` (none when negative) through a socket (so a helper that stops
    // reading never kills this process), its standard output and error read after.
    HelperRun runHelper (const juce::StringArray& words, int feed)
    {
        // One privileged step at a time in this process: a placement and the
        // application's replacement never interleave.
        static std::mutex oneAtATime;
        const std::lock_guard<std::mutex> guard (oneAtATime);

        HelperRun run;
        const auto args = commandFor (helperProgram(), words);

        int input[2] = { -1, -1 }, output[2] = { -1, -1 };

        if (::socketpair (AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, input) != 0)
            return run;

        if (::pipe2 (output, O_CLOEXEC) != 0)
        {
            ::close (input[0]);
            ::close (input[1]);
            return run;
        }

        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back (const_cast<char*> (a.toRawUTF8()));
        argv.push_back (nullptr);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init (&actions);
        posix_spawn_file_actions_adddup2 (&actions, input[1], 0);
        posix_spawn_file_actions_adddup2 (&actions, output[1], 1);
        posix_spawn_file_actions_adddup2 (&actions, output[1], 2);

        pid_t child = 0;
        const auto startedAt = juce::Time::getMillisecondCounter();
        run.started = posix_spawn (&child, argv[0], &actions, nullptr, argv.data(), environ) == 0;
        posix_spawn_file_actions_destroy (&actions);
        ::close (input[1]);
        ::close (output[1]);

        if (run.started)
        {
            // A helper that refuses stops reading; what it says comes next.
            if (feed >= 0)
                run.fed = sendFile (input[0], feed);

            ::shutdown (input[0], SHUT_WR);

            char block[4096];
            for (ssize_t n; (n = ::read (output[0], block, sizeof (block))) != 0;)
            {
                if (n < 0 && errno == EINTR)
                    continue;
                if (n < 0)
                    break;
                if (run.output.getNumBytesAsUTF8() < 64 * 1024)
                    run.output += juce::String::fromUTF8 (block, (int) n);
            }

            int status = 0;
            while (::waitpid (child, &status, 0) < 0 && errno == EINTR) {}
            run.status = WIFEXITED (status) ? WEXITSTATUS (status) : -1;
            run.tookMs = juce::Time::getMillisecondCounter() - startedAt;
        }

        ::close (input[0]);
        ::close (output[0]);
        return run;
    }

    // The action pkexec asks polkit for: the verb's own where the helper lies
    // at the path our policy names, else polkit's generic one for any program.
    juce::String actionFor (const juce::String& verb)
    {
        char resolved[PATH_MAX];
        const auto helper = helperProgram().getFullPathName();
        const auto real = ::realpath (helper.toRawUTF8(), resolved) != nullptr ? juce::String (resolved) : helper;
        return real == ZAV_PACKAGED_HELPER_PATH ? "com.rezevira.zuviver." + verb : "org.freedesktop.policykit.exec";
    }

    // This process as polkit names pkexec's caller: "PID,START-TIME,UID", the
    // start time being field 22 of /proc/self/stat, after the parenthesised name.
    juce::String thisProcess()
    {
        juce::StringArray fields;
        fields.addTokens (juce::File ("/proc/self/stat").loadFileAsString().fromLastOccurrenceOf (")", false, false), " ", {});
        fields.removeEmptyStrings();
        return juce::String (::getpid()) + "," + fields[19] + "," + juce::String (::getuid());
    }

    // pkexec ends with 127 both when the user was refused and when no agent
    // was there to ask for the password. Asked without interaction, polkit
    // answers an action the user could have been granted by authenticating
    // with a challenge. That is also its answer after a password typed wrong
    // until the agent gave up, which takes a person seconds: only a refusal
    // that came at once counts as one no prompt could have been shown for.
    constexpr juce::uint32 atOnceMs = 3000;

    bool noAgentCouldAsk (const HelperRun& run, const juce::String& verb)
    {
        if (run.tookMs >= atOnceMs)
            return false;

        ProcessOptions options;
        options.timeLimitMs = 10000;
        options.closeOtherDescriptors = true;
        const auto check = runProcess ({ "/usr/bin/pkcheck", "--action-id", actionFor (verb), "--process", thisProcess() }, options);
        return check.exited && check.exitCode == challenge;
    }

    bool report (const HelperRun& run, const juce::String& verb, juce::String& error)
    {
        if (run.started && run.status == 0)
            return true;

        const bool throughPkexec = ::geteuid() != 0
            && juce::SystemStats::getEnvironmentVariable ("ZAV_ADMIN_TEST", {}) != "sudo"
            && juce::SystemStats::getEnvironmentVariable ("ZAV_ADMIN_TEST", {}) != "noprivs";

        const auto said = juce::StringArray::fromLines (run.output.trim());
        const auto lastLine = said.isEmpty() ? juce::String() : said[said.size() - 1].trim();

        if (! run.started)
            error = "Couldn't start the administrator helper.";
        else if (throughPkexec && run.status == dismissed)
            error = "Cancelled. The administrator password is needed to install into " + systemPluginRootName() + ".";
        else if (throughPkexec && run.status == notAuthorised && noAgentCouldAsk (run, verb))
            error = "Couldn't get administrator permission: no password prompt could be shown, because no polkit authentication agent is running in this session.";
        else if (throughPkexec && run.status == notAuthorised)
            error = "Couldn't get administrator permission.";
        else if (run.status < 0)
            error = "The administrator helper was stopped before it finished.";
        else if (! run.fed && run.status == 1 && lastLine.contains ("cut off"))
            error = "Couldn't read the archive to hand it to the administrator helper.";
        else if (lastLine.isNotEmpty())
            error = lastLine;
        else
            error = "The administrator helper failed (" + juce::String (run.status) + ").";

        return false;
    }

    bool helperIsThere (juce::String& error)
    {
        if (helperProgram().existsAsFile())
            return true;

        error = "The administrator helper is missing at " + helperProgram().getFullPathName() + ". Reinstall REZ EVIRA Zuviver.";
        return false;
    }

    // The archive, open for the whole run so that the size the helper is
    // told is the size of what it is sent.
    struct OpenArchive
    {
        int fd = -1;
        juce::String size;

        explicit OpenArchive (const juce::File& file) : fd (::open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_CLOEXEC))
        {
            struct stat info {};
            if (fd >= 0 && ::fstat (fd, &info) == 0 && S_ISREG (info.st_mode))
                size = juce::String ((juce::int64) info.st_size);
        }

        ~OpenArchive() { if (fd >= 0) ::close (fd); }
    };

    bool archiveIsOpen (const OpenArchive& archive, juce::String& error)
    {
        if (archive.size.isNotEmpty())
            return true;

        error = "Couldn't read the archive to hand it to the administrator helper.";
        return false;
    }

    // The key document as one word of the command line: its lines in base64.
    juce::String keysWord (const MakersSignature& signedAs)
    {
        return juce::Base64::toBase64 (signedAs.keys.toRawUTF8(), signedAs.keys.getNumBytesAsUTF8());
    }

    bool runVerb (const juce::StringArray& words, int feed, juce::String& error)
    {
        return helperIsThere (error) && report (runHelper (words, feed), words[0], error);
    }
}

void refusePromptsFromNowOn()
{
    // pkexec's prompt is the polkit agent's, in a process of its own: a step
    // waiting for it needs nothing of the message thread, so the quit that
    // waits for the step ends when the answer comes.
}

bool placeBundles (const ArchivePlacement& placement, juce::String& error)
{
    const OpenArchive archive (placement.archive);

    if (! archiveIsOpen (archive, error))
        return false;

    // The helper takes the bundles from the archive itself, named from the product.
    const auto& signedAs = placement.signedAs;
    const auto words = signedAs.signature.isEmpty()
        ? juce::StringArray { "place-unsigned", placement.productId, archive.size }
        : juce::StringArray { placement.older ? "place-older" : "place", placement.productId, signedAs.version, archive.size,
                              signedAs.signature, keysWord (signedAs) };

    return runVerb (words, archive.fd, error);
}

bool removeBundles (const juce::String& productId, const juce::Array<juce::File>&, juce::String& error)
{
    return runVerb ({ "remove", productId }, -1, error);
}

bool replaceApplication (const juce::File& image, const MakersSignature& signedAs, const juce::File&, const juce::File& app,
                         juce::String& error)
{
    if (! helperIsThere (error))
        return false;

    // The helper replaces only the application installed beside it, under its own name.
    if (app.getParentDirectory() != helperProgram().getParentDirectory() || app.getFileName() != "REZ EVIRA Zuviver.app")
    {
        error = "Couldn't replace the app: its folder is not yours, and only the installed package's app is updated with the administrator password.";
        return false;
    }

    const OpenArchive archive (image);

    if (! archiveIsOpen (archive, error))
        return false;

    const auto words = signedAs.signature.isEmpty()
        ? juce::StringArray { "replace-app-unsigned", archive.size }
        : juce::StringArray { "replace-app", signedAs.version, archive.size, signedAs.signature, keysWord (signedAs) };

    return runVerb (words, archive.fd, error);
}
}
