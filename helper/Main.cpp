// The privileged helper: the only code of REZ EVIRA Zuviver that runs as root.
// The application starts it as `pkexec zuviver-helper VERB NAME…`, under
// polkit actions of its own (one per verb, each with its own message), and
// shows the one sentence it prints when it fails.

#include "Verbs.h"

#include <cerrno>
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

    std::string sentence;
    const std::vector<std::string> words (argv + std::min (argc, 1), argv + argc);

    const HelperPlaces places { ZAV_SYSTEM_PLUGIN_FOLDER, ownFolder(), ZAV_APP_FOLDER_NAME, ZAV_APP_PROGRAM };

    if (startedRightly (sentence) && runVerb (words, STDIN_FILENO, places, sentence))
        return 0;

    std::printf ("%s\n", sentence.c_str());
    return 1;
}
