#pragma once

#include "support/TempFolder.h"

#include <sys/types.h>

namespace test
{
    /** Debian's nginx on a free loopback port, in front of a service, run with
        the repository's configuration (service/nginx/zav-service.conf) with its
        documented values replaced: the public port, the service's port, the
        release folder, and the worker user by the test's own user so that the
        workers can read the test's files. Stopped with the object. */
    class RunningNginx
    {
    public:
        static juce::File program() { return juce::File ("/usr/sbin/nginx"); }

        RunningNginx (int servicePort, const juce::File& releaseFolder);
        ~RunningNginx();

        /** The port nginx listens on, or 0 when it did not start. */
        int port() const noexcept { return listenPort; }

        /** Why it did not start, or what it complained about. */
        juce::String errorLog() const;

    private:
        bool render (int servicePort, const juce::File& releaseFolder);
        bool start();
        void stop();

        TempFolder prefix { "zav-nginx" };
        int listenPort = 0;
        pid_t pid = -1;
        juce::String problem;
    };
}
