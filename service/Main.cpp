// zav-service: serves a release folder to REZ EVIRA Zuviver.
//   zav-service [--host 127.0.0.1] [--port 8080] [--releases FOLDER] [--threads 256]
//               [--accel-redirect PREFIX]

#include "LogWriter.h"
#include "Service.h"
#include "ToolOptions.h"

#include <csignal>
#include <iostream>

#include <pthread.h>

namespace
{
    const juce::String usage = "Usage: zav-service [--host ADDRESS] [--port NUMBER] [--releases FOLDER] [--threads COUNT]\n"
                               "                   [--accel-redirect PREFIX]\n"
                               "Serves FOLDER (default: ./releases) on 127.0.0.1:8080 unless told otherwise.\n"
                               "--threads         connections served at once, slow ones included (default 256, at most 4096)\n"
                               "--accel-redirect  behind a front server: answer downloads with X-Accel-Redirect to\n"
                               "                  PREFIX (such as /_releases/), the front server's location of FOLDER\n"
                               "--help, -h        print this and end\n";
}

int main (int argc, char** argv)
{
    juce::String host = "127.0.0.1", releases = "releases";
    int port = 8080;
    ServiceSettings settings;

    // A status means the run is already over; without one the options are read below.
    if (const auto status = answerOptions (argc, argv, "zav-service", usage,
                                           { "--host", "--port", "--releases", "--threads", "--accel-redirect" }))
        return *status;

    // Options come in pairs, and each round takes a name and its value, so a value may itself
    // begin with two dashes. When an option is repeated, the last one counts.
    for (int i = 1; i < argc; ++i)
    {
        const juce::String option (argv[i]);

        // Stops at a stray word, and at a last option without a value before argv is read past its
        // arguments.
        if (i + 1 >= argc || ! option.startsWith ("--"))
        {
            std::cerr << usage;
            return 2;
        }

        const juce::String value (argv[++i]);

        // A known option whose value fails its test falls through to the usage text, just as an
        // unknown one does. For --threads the length is tested before the number is converted, so
        // 4096 passes while 4097 and 00256 do not.
        if (option == "--host")
            host = value;
        else if (option == "--port" && value.containsOnly ("0123456789") && value.getIntValue() <= 65535)
            port = value.getIntValue();
        else if (option == "--releases")
            releases = value;
        else if (option == "--threads" && value.containsOnly ("0123456789") && value.length() <= 4
                 && value.getIntValue() >= 1 && value.getIntValue() <= 4096)
            settings.threads = value.getIntValue();
        else if (option == "--accel-redirect" && value.startsWithChar ('/') && value.endsWithChar ('/'))
            settings.accelRedirect = value;
        else
        {
            std::cerr << usage;
            return 2;
        }
    }

    // An absolute path is taken as it is; a relative one starts at the working directory.
    const auto folder = juce::File::getCurrentWorkingDirectory().getChildFile (releases);

    if (! folder.isDirectory())
    {
        std::cerr << "There is no release folder at " << folder.getFullPathName() << ".\n";
        return 1;
    }

    // SIGINT and SIGTERM are taken by sigwait below, never by a serving thread.
    sigset_t stopSignals;
    sigemptyset (&stopSignals);
    sigaddset (&stopSignals, SIGINT);
    sigaddset (&stopSignals, SIGTERM);
    // A new thread inherits the signal mask of the one that starts it, so this has to come before
    // LogWriter, whose constructor starts a thread, and before the service. A signal that arrives
    // during start-up stays pending until sigwait takes it.
    pthread_sigmask (SIG_BLOCK, &stopSignals, nullptr);

    // Declared before the service, so destroyed after it: the log callback refers to this object,
    // and its destructor still writes the lines queued last, "Stopping." among them.
    LogWriter output (std::cout);
    Service service (folder, settings);
    service.log = [&output] (const juce::String& line) { output.add (line); };
    const auto bound = service.start (host, port);

    if (bound == 0)
    {
        std::cerr << "Couldn't listen on " << host << ":" << port << ".\n";
        return 1;
    }

    // Names the port that start() returned, not the one asked for.
    output.add ("Serving " + folder.getFullPathName() + " on http://" + host + ":" + juce::String (bound));

    int received = 0;
    sigwait (&stopSignals, &received);

    output.add ("Stopping.");
    service.stop();
    return 0;
}
