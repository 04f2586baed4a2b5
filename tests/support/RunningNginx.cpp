/*
 * Rewrites the documented nginx configuration for this test, starts nginx on it as a child process
 * and waits until it accepts a connection. The constructor runs render() and then start(); the
 * files live in the temporary `prefix` folder. `pid` is above zero only while there is a child to
 * end, and stop() relies on that. Failures do not throw: they leave a sentence in `problem`, which
 * errorLog() puts before nginx's own log.
 */
#include "support/RunningNginx.h"

#include "support/RawConnection.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace test
{
namespace
{
    // Binding to port 0 makes the system choose a port, and getsockname() tells which. The socket
    // is closed so that nginx can bind the port itself; 0 means that no port was found.
    int freeLoopbackPort()
    {
        const int fd = ::socket (AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
        socklen_t length = sizeof (address);
        int port = 0;

        if (::bind (fd, reinterpret_cast<sockaddr*> (&address), sizeof (address)) == 0
            && ::getsockname (fd, reinterpret_cast<sockaddr*> (&address), &length) == 0)
            port = ntohs (address.sin_port);

        ::close (fd);
        return port;
    }

    juce::String userName()
    {
        const auto* entry = ::getpwuid (::geteuid());
        return entry != nullptr ? juce::String (entry->pw_name) : juce::String ("root");
    }

    // Ends the child, politely first, and waits for it within a bound.
    void endChild (pid_t pid)
    {
        ::kill (pid, SIGTERM);

        // 1000 waits of 10 ms give nginx about 10 seconds to end before SIGKILL.
        for (int i = 0; i < 1000; ++i)
        {
            int status = 0;

            // Both the reaped child and an error (-1) end the wait, as neither leaves anything to
            // wait for.
            if (::waitpid (pid, &status, WNOHANG) != 0)
                return;

            ::usleep (10000);
        }

        ::kill (pid, SIGKILL);
        ::waitpid (pid, nullptr, 0);
    }
}

RunningNginx::RunningNginx (int servicePort, const juce::File& releaseFolder)
{
    // A failed start may still leave nginx running without taking connections; stop() ends it and
    // sets the port to 0.
    if (render (servicePort, releaseFolder) && ! start())
        stop();
}

RunningNginx::~RunningNginx()
{
    stop();
}

juce::String RunningNginx::errorLog() const
{
    return problem + (prefix / "error.log").loadFileAsString();
}

bool RunningNginx::render (int servicePort, const juce::File& releaseFolder)
{
    listenPort = freeLoopbackPort();

    const struct { const char* documented; juce::String replacement; } values[] = {
        { "listen 80;",                 "listen 127.0.0.1:" + juce::String (listenPort) + ";" },
        { "server 127.0.0.1:8080;",     "server 127.0.0.1:" + juce::String (servicePort) + ";" },
        { "alias /srv/zav/releases/;",  "alias " + releaseFolder.getFullPathName() + "/;" },
        { "user www-data;",             "user " + userName() + ";" },
    };

    auto text = juce::File (ZAV_NGINX_CONF).loadFileAsString();

    for (auto& v : values)
    {
        // First and last position are equal only when the text occurs once. A reworded
        // configuration thus stops the test with a message instead of running nginx with, say, its
        // documented port 80.
        if (text.indexOf (v.documented) < 0 || text.indexOf (v.documented) != text.lastIndexOf (v.documented))
        {
            problem = "The configuration no longer holds \"" + juce::String (v.documented) + "\" exactly once.\n";
            listenPort = 0;
            return false;
        }

        text = text.replace (v.documented, v.replacement);
    }

    return (prefix / "nginx.conf").replaceWithText (text);
}

bool RunningNginx::start()
{
    const auto prefixPath = prefix.path().getFullPathName() + "/";
    // `argv` points into these strings, so `args` must stay unchanged until the spawn. "daemon
    // off;" keeps nginx in the foreground, which makes `pid` the process that is later signalled
    // and waited for.
    std::vector<std::string> args { program().getFullPathName().toStdString(),
                                    "-p", prefixPath.toStdString(),
                                    "-c", (prefix / "nginx.conf").getFullPathName().toStdString(),
                                    "-e", (prefix / "error.log").getFullPathName().toStdString(),
                                    "-g", "daemon off;" };
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back (a.data());
    argv.push_back (nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    // Standard input and output go to /dev/null; standard error is still the test's own.
    posix_spawn_file_actions_addopen (&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen (&actions, 1, "/dev/null", O_WRONLY, 0);
    const int failed = ::posix_spawn (&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy (&actions);

    if (failed != 0)
    {
        // `pid` holds nothing usable after a failed spawn, and stop() must not signal it.
        pid = -1;
        problem = "nginx could not be started.\n";
        return false;
    }

    // Ready once it takes connections; gone if it refused the configuration.
    for (int i = 0; i < 1000; ++i)
    {
        // The probe connection is a temporary and closes at once.
        if (RawConnection (listenPort).isConnected())
            return true;

        int status = 0;

        if (::waitpid (pid, &status, WNOHANG) == pid)
        {
            // waitpid() has already reaped the child, so its number may be given to another
            // process and must be forgotten here.
            pid = -1;
            problem = "nginx ended at start.\n";
            return false;
        }

        ::usleep (10000);
    }

    problem = "nginx took no connection within 10 seconds.\n";
    return false;
}

void RunningNginx::stop()
{
    // The test matters: kill() with -1 would signal every process that the user may signal.
    if (pid > 0)
        endChild (pid);

    pid = -1;
    listenPort = 0;
}
}
