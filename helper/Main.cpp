// The privileged helper: the only code of REZ EVIRA Zuviver that runs as root.
// The application starts it as `pkexec zuviver-helper VERB WORD…`, under
// polkit actions of its own (one per verb, each with its own message), and
// shows the one sentence it prints when it fails.

#include "Verbs.h"

#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace
{
    // Started by pkexec, which names the user who asked, or by root itself.
    bool startedRightly (std::string& sentence)
    {
        if (::geteuid() != 0)
        {
            sentence = "The helper must run as root; start it through pkexec.";
            return false;
        }

        const char* asker = std::getenv ("PKEXEC_UID");

        if (asker == nullptr ? ::getuid() != 0 : (*asker == '\0' || std::string (asker).find_first_not_of ("0123456789") != std::string::npos))
        {
            sentence = "The helper must be started through pkexec.";
            return false;
        }

        return true;
    }

    // Names from the stream or the command line end up in the sentence; a line
    // break or control character there could make it say something else.
    std::string oneLine (std::string text)
    {
        for (auto& c : text)
            if ((unsigned char) c < 0x20 || c == 0x7f)
                c = '?';

        return text;
    }

    std::string ownFolder()
    {
        std::error_code ec;
        return std::filesystem::read_symlink ("/proc/self/exe", ec).parent_path().string();
    }
}

int main (int argc, char** argv)
{
    // A caller that went away must not end the helper half-way through a swap.
    std::signal (SIGPIPE, SIG_IGN);
    ::umask (022);

    // Names travel as UTF-8 in the stream's headers; libarchive reads them
    // through the locale's character set, which pkexec leaves at "C".
    std::setlocale (LC_CTYPE, "C.UTF-8");

    std::string sentence;
    const std::vector<std::string> words (argv + std::min (argc, 1), argv + argc);

    const HelperPlaces places { ZAV_SYSTEM_PLUGIN_FOLDER, ownFolder(), ZAV_APP_FOLDER_NAME, ZAV_APP_PROGRAM, ZAV_HELPER_RECORD_FOLDER };
    const HelperTrust trust { ZAV_UPDATE_PUBLIC_KEY, ZAV_PLATFORM_WORD };

    if (startedRightly (sentence) && runVerb (words, STDIN_FILENO, places, trust, sentence))
        return 0;

    std::printf ("%s\n", oneLine (sentence).c_str());
    return 1;
}
