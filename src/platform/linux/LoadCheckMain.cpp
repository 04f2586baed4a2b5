// zav-load-check: opens one plug-in binary the way a host would and asks it
// for its factory, so that a plug-in which cannot load on this computer is
// found before the user's DAW meets it. The plug-in is opened in a child
// process, the loader, which first gives up root when started by root (for
// the user who asked through sudo or pkexec, or else for nobody): a plug-in's
// code never runs with every right on the machine. This process runs no
// plug-in code and stays as it was started, so that a plug-in opened as
// another user cannot stop it; it watches the loader against the time limit
// and, as the subreaper of everything below it, then ends whatever the
// plug-in started, also what left its session or its parent, and only then
// answers (LoadCheckAnswer.h): its last line is "loaded", or why not. Where
// the system allows it, the loader is the first process of a process
// namespace of its own: it cannot even name this process to stop it, and
// whatever it started ends with it.
//   zav-load-check BINARY

#include "platform/posix/GiveUpRoot.h"
#include "platform/posix/LoadCheckAnswer.h"
#include "platform/posix/LoadCheckArguments.h"

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

namespace
{
    using ModuleEntry = bool (*) (void*);
    using GetPluginFactory = void* (*)();

    struct Outcome
    {
        std::string line;
        LoadCheckStatus status;
    };

    void sleepMs (long milliseconds)
    {
        const timespec span { 0, milliseconds * 1000 * 1000 };
        ::nanosleep (&span, nullptr);
    }

    // dlerror's text starts with the binary's path, which the user knows already.
    std::string withoutPath (const char* message, const std::string& path)
    {
        std::string text = message != nullptr ? message : "it could not be opened";
        const auto prefix = path + ": ";
        return text.compare (0, prefix.size(), prefix) == 0 ? text.substr (prefix.size()) : text;
    }

    // The loader: opens the plug-in and says how that went into `channel`, then ends.
    [[noreturn]] void load (const std::string& path, int channel)
    {
        if (! giveUpRoot())
            answer (channel, "the check could not give up administrator rights", LoadCheckStatus::notChecked);

        // A binary the checking user may not read may still load for the user who runs the host.
        if (const int fd = ::open (path.c_str(), O_RDONLY | O_CLOEXEC); fd >= 0)
            ::close (fd);
        else if (errno == EACCES || errno == EPERM)
            answer (channel, "the checking user may not read it", LoadCheckStatus::notChecked);

        void* module = ::dlopen (path.c_str(), RTLD_NOW | RTLD_LOCAL);

        if (module == nullptr)
            answer (channel, withoutPath (::dlerror(), path), LoadCheckStatus::notLoaded);

        // A module that asks for its entry call gets it before its factory, as hosts do.
        if (auto entry = reinterpret_cast<ModuleEntry> (::dlsym (module, "ModuleEntry")))
            if (! entry (module))
                answer (channel, "its module entry failed", LoadCheckStatus::notLoaded);

        auto factory = reinterpret_cast<GetPluginFactory> (::dlsym (module, "GetPluginFactory"));

        if (factory == nullptr)
            answer (channel, "it has no entry point GetPluginFactory", LoadCheckStatus::notLoaded);

        if (factory() == nullptr)
            answer (channel, "its entry point GetPluginFactory gave no factory", LoadCheckStatus::notLoaded);

        answer (channel, "loaded", LoadCheckStatus::loaded);
    }

    // The last line of what the loader said, read without waiting: a process
    // the plug-in started may hold the pipe open for ever.
    std::string lastLineOf (int said)
    {
        std::string text;
        char buffer[512];
        ::fcntl (said, F_SETFL, O_NONBLOCK);

        while (text.size() < loadCheckAnswerLimit)
        {
            const auto n = ::read (said, buffer, std::min (sizeof (buffer), loadCheckAnswerLimit - text.size()));

            if (n < 0 && errno == EINTR)
                continue;

            if (n <= 0)
                break;

            text.append (buffer, (size_t) n);
        }

        while (! text.empty() && text.back() == '\n')
            text.pop_back();

        const auto newline = text.rfind ('\n');
        return newline == std::string::npos ? text : text.substr (newline + 1);
    }

    // Waits for the loader until the time limit, then kills it.
    Outcome watch (pid_t loader, int said)
    {
        int status = 0;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (loadCheckLimitSeconds);

        for (;;)
        {
            const auto done = ::waitpid (loader, &status, WNOHANG);

            if (done == loader)
                break;

            if (done < 0 && errno != EINTR)
                return { "the check lost its loading process", LoadCheckStatus::notChecked };

            if (std::chrono::steady_clock::now() >= deadline)
            {
                ::kill (loader, SIGKILL);
                while (::waitpid (loader, &status, 0) < 0 && errno == EINTR) {}
                return { "it did not finish loading within " + std::to_string (loadCheckLimitSeconds) + " seconds", LoadCheckStatus::notLoaded };
            }

            sleepMs (5);
        }

        if (WIFSIGNALED (status))
            return { "it crashed while loading (" + std::string (::strsignal (WTERMSIG (status))) + ")", LoadCheckStatus::notLoaded };

        const auto line = lastLineOf (said);
        const auto code = WIFEXITED (status) ? WEXITSTATUS (status) : -1;

        // Said, not only exited with 0: a plug-in may end the process itself while it loads.
        if (code == (int) LoadCheckStatus::loaded && line == "loaded")
            return { line, LoadCheckStatus::loaded };

        if ((code == (int) LoadCheckStatus::notLoaded || code == (int) LoadCheckStatus::notChecked) && ! line.empty() && line != "loaded")
            return { line, (LoadCheckStatus) code };

        return { "it ended the loading process (status " + std::to_string (code) + ")", LoadCheckStatus::notLoaded };
    }

    bool writeText (const char* path, const std::string& text)
    {
        const int fd = ::open (path, O_WRONLY | O_CLOEXEC);
        const bool written = fd >= 0 && ::write (fd, text.data(), text.size()) == (ssize_t) text.size();

        if (fd >= 0)
            ::close (fd);

        return written;
    }

    // The next child starts a process namespace of its own, in a user
    // namespace of its own where root's is not this process's (the same user
    // inside as outside). Where neither may be made, the subreaper alone holds
    // what the plug-in starts.
    void isolateTheNextChild()
    {
        if (::geteuid() == 0)
        {
            ::unshare (CLONE_NEWPID);
            return;
        }

        const auto uid = std::to_string (::getuid()), gid = std::to_string (::getgid());

        if (::unshare (CLONE_NEWUSER | CLONE_NEWPID) == 0)
            writeText ("/proc/self/setgroups", "deny") && writeText ("/proc/self/uid_map", uid + " " + uid + " 1")
                && writeText ("/proc/self/gid_map", gid + " " + gid + " 1");
    }

    std::vector<pid_t> childrenOf (pid_t parent)
    {
        std::vector<pid_t> children;
        DIR* processes = ::opendir ("/proc");

        if (processes == nullptr)
            return children;

        while (const dirent* entry = ::readdir (processes))
        {
            char* end = nullptr;
            const auto pid = std::strtol (entry->d_name, &end, 10);

            if (pid <= 0 || *end != 0)
                continue;

            char stat[512] = {};
            const int fd = ::open (("/proc/" + std::string (entry->d_name) + "/stat").c_str(), O_RDONLY | O_CLOEXEC);
            const auto n = fd >= 0 ? ::read (fd, stat, sizeof (stat) - 1) : -1;

            if (fd >= 0)
                ::close (fd);

            // After the name in parentheses, which may hold anything: the state, then the parent.
            const char* name = n > 0 ? std::strrchr (stat, ')') : nullptr;
            char state = 0;
            int ppid = 0;

            if (name != nullptr && std::sscanf (name + 1, " %c %d", &state, &ppid) == 2 && ppid == parent)
                children.push_back ((pid_t) pid);
        }

        ::closedir (processes);
        return children;
    }

    // Every process the plug-in started is this one's child by now, or below
    // one: each round kills this one's children (whose own children then come
    // here) and reaps them, until none is left.
    void endDescendants()
    {
        for (;;)
        {
            for (const auto child : childrenOf (::getpid()))
                ::kill (child, SIGKILL);

            pid_t reaped = 0;
            while ((reaped = ::waitpid (-1, nullptr, WNOHANG)) > 0) {}

            if (reaped < 0 && errno == ECHILD)
                return;

            sleepMs (1);
        }
    }
}

int main (int argc, char** argv)
{
    if (int status = 0; ! loadCheckArguments (argc, argv, status))
        return status;

    const int channel = takeAnswerChannel();

    if (channel < 0)
        return (int) LoadCheckStatus::notChecked;

    // Whatever the plug-in starts comes to this process when its parent ends,
    // however it left its group or session, so none outlives the check.
    if (::prctl (PR_SET_CHILD_SUBREAPER, 1) != 0)
        answer (channel, "the check could not keep hold of the processes a plug-in starts", LoadCheckStatus::notChecked);

    int said[2];

    if (::pipe2 (said, O_CLOEXEC) != 0)
        answer (channel, "the check could not start its loading process", LoadCheckStatus::notChecked);

    isolateTheNextChild();

    // Nothing runs on another thread here, so the child may do anything.
    const pid_t loader = ::fork();

    if (loader < 0)
        answer (channel, "the check could not start its loading process", LoadCheckStatus::notChecked);

    if (loader == 0)
    {
        // A group of its own: what the plug-in sends to its group never reaches this process.
        ::setsid();
        ::close (channel);
        ::close (said[0]);
        load (argv[1], said[1]);
    }

    ::close (said[1]);
    const auto outcome = watch (loader, said[0]);
    endDescendants();
    answer (channel, outcome.line, outcome.status);
}
