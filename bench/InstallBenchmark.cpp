// Times one install of a large installer archive served by the web service on
// loopback: (a) the download job from start to final report, against (b) the
// same work done with standard tools (curl -o, sha256sum, unzip, cp -a), in one
// run, side by side. Also prints the job's peak memory growth.
//
//   zav-bench-install [SIZE_MB]      (default 512)

#include "Service.h"
#include "catalog/Product.h"
#include "install/HttpTransfer.h"
#include "install/Installer.h"
#include "install/MacAdmin.h"
#include "platform/Locations.h"
#include "platform/Subprocess.h"

#include <juce_events/juce_events.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>

namespace
{
    using Clock = std::chrono::steady_clock;

    double secondsSince (Clock::time_point start)
    {
        return std::chrono::duration<double> (Clock::now() - start).count();
    }

    // Resident memory now and at its peak, in kilobytes, from the kernel's own account.
    long statusField (const char* name)
    {
        std::ifstream status ("/proc/self/status");
        std::string line;

        while (std::getline (status, line))
            if (line.rfind (name, 0) == 0)
                return std::atol (line.c_str() + std::strlen (name));

        return -1;
    }

    void resetPeak()
    {
        std::ofstream ("/proc/self/clear_refs") << "5";
    }

    bool sh (const juce::String& script)
    {
        const auto r = platform::runProcess ({ "/bin/sh", "-c", script });
        if (! r.succeeded())
            std::cerr << "failed: " << script << "\n" << r.errorOutput << "\n";
        return r.succeeded();
    }

    juce::String q (const juce::File& f) { return MacAdmin::q (f.getFullPathName()); }

    // The download alone into a file, through juce::URL's stream, as the job first did it.
    double transferWithJuceUrl (const juce::String& url, const juce::String& body, const juce::File& target)
    {
        const auto start = Clock::now();
        auto stream = juce::URL (url).withPOSTData (body).createInputStream (
            juce::URL::InputStreamOptions (juce::URL::ParameterHandling::inPostData)
                .withExtraHeaders ("Content-Type: application/json"));
        juce::FileOutputStream out (target, 16384);
        juce::HeapBlock<char> buffer (65536);

        while (stream != nullptr && ! stream->isExhausted())
        {
            const auto n = stream->read (buffer.get(), 65536);
            if (n <= 0)
                break;
            out.write (buffer.get(), (size_t) n);
        }

        out.flush();
        return secondsSince (start);
    }

    // The same through libcurl directly, as the job does it now.
    double transferWithCurl (const juce::String& url, const juce::String& body, const juce::File& target)
    {
        const auto start = Clock::now();
        juce::FileOutputStream out (target, 16384);
        HttpTransfer transfer;
        transfer.onData = [&] (const char* data, size_t size) { return out.write (data, size); };
        transfer.perform ({ url, body, { "Content-Type: application/json" } });
        out.flush();
        return secondsSince (start);
    }
}

int main (int argc, char** argv)
{
    const int sizeMb = argc > 1 ? std::atoi (argv[1]) : 512;
    juce::ScopedJuceInitialiser_GUI juce;

    const auto root = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("zav-bench", {}, false);
    root.createDirectory();
    const auto& product = products().getReference (0);

    // An installer archive of incompressible data, stored as the maker would ship it.
    const auto content = root.getChildFile ("content");
    const auto bundle = content.getChildFile (product.name + ".vst3/Contents/x86_64-linux");
    bundle.createDirectory();
    const auto zip = root.getChildFile ("releases/products/" + product.id + "/" + platform::word() + "/1.0.0.zip");
    zip.getParentDirectory().createDirectory();

    std::cout << "Making a " << sizeMb << " MB installer archive of random data...\n";
    if (! sh ("head -c " + juce::String (sizeMb) + "M /dev/urandom > " + q (bundle.getChildFile (product.name + ".so"))
              + " && cd " + q (content) + " && zip -q -r -0 " + q (zip) + " ."))
        return 1;
    content.deleteRecursively();

    Service service (root.getChildFile ("releases"));
    const int port = service.start ("127.0.0.1", 0);
    const auto base = "http://127.0.0.1:" + juce::String (port);

    // Warm the service's digest cache and the page cache, so both sides start alike.
    sh ("curl -s -o /dev/null -X POST -H 'Content-Type: application/json' -d '{\"product\":\"" + product.id
        + "\",\"platform\":\"" + platform::word() + "\"}' " + base + "/v1/download");

    const auto request = "{\"product\":\"" + product.id + "\",\"platform\":\"" + platform::word() + "\"}";
    const auto scratch = root.getChildFile ("scratch.zip");
    const double juceUrlSeconds = transferWithJuceUrl (base + "/v1/download", request, scratch);
    scratch.deleteFile();
    const double curlSeconds = transferWithCurl (base + "/v1/download", request, scratch);
    scratch.deleteFile();

    // (b) the standard tools.
    const auto tools = root.getChildFile ("tools");
    tools.createDirectory();
    const auto toolsStart = Clock::now();
    const bool toolsOk = sh ("cd " + q (tools) + " && curl -s -o a.zip -X POST -H 'Content-Type: application/json' -d '{\"product\":\""
                             + product.id + "\",\"platform\":\"" + platform::word() + "\"}' " + base + "/v1/download"
                             + " && sha256sum a.zip > /dev/null && mkdir x && unzip -q a.zip -d x"
                             + " && mkdir -p VST3 && cp -a " + MacAdmin::q ("x/" + product.name + ".vst3") + " VST3/");
    const double toolsSeconds = secondsSince (toolsStart);

    // (a) the download job, into a redirected folder.
    const auto vst3 = root.getChildFile ("job/VST3");
    setenv ("ZAV_VST3_DIR", vst3.getFullPathName().toRawUTF8(), 1);
    setenv ("ZAV_API", base.toRawUTF8(), 1);
    setenv ("XDG_CACHE_HOME", root.getChildFile ("cache").getFullPathName().toRawUTF8(), 1);

    Installer job;
    bool done = false, ok = false;
    juce::String text;
    job.product = product;
    job.onDone = [&] (bool success, juce::String message) { done = true; ok = success; text = message; };

    const long before = statusField ("VmRSS:");
    resetPeak();
    const auto jobStart = Clock::now();
    job.startThread();

    while (! done)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);

    const double jobSeconds = secondsSince (jobStart);
    const long peak = statusField ("VmHWM:");

    service.stop();
    root.deleteRecursively();

    if (! toolsOk || ! ok)
    {
        std::cerr << "The install failed: " << text << "\n";
        return 1;
    }

    std::printf ("archive                 %d MB\n", sizeMb);
    std::printf ("transfer, juce::URL     %.2f s (%.0f MB/s)\n", juceUrlSeconds, sizeMb / juceUrlSeconds);
    std::printf ("transfer, libcurl       %.2f s (%.0f MB/s)\n", curlSeconds, sizeMb / curlSeconds);
    std::printf ("standard tools          %.2f s\n", toolsSeconds);
    std::printf ("download job            %.2f s\n", jobSeconds);
    std::printf ("ratio job / tools       %.2f (target at most 1.2)\n", jobSeconds / toolsSeconds);
    std::printf ("job peak memory growth  %.1f MB (target under 64 MB)\n", (double) (peak - before) / 1024.0);
    return 0;
}
