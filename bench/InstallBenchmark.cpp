// Times one install of a large installer archive served by the web service on
// loopback, in one run, side by side: (a) the download job from start to final
// report, (b) a bare libcurl transfer of the same bytes into a file, and (c)
// the same work done with standard tools (curl -o, sha256sum, unzip, cp -a).
// Then each step of an install alone on the same archive, so that it shows
// where the time goes. Also prints the job's peak memory growth.
//
//   zav-bench-install [SIZE_MB] [--admin]      (default 512)
//
// The archive holds a real plug-in binary and SIZE_MB of incompressible
// samples. Without --admin the job places into a redirected folder of the
// user's; with it (root only), the job places into the system folder through
// the helper started by sudo, as the tests' sudo mode does, with a temporary
// folder mounted over the system folder's parent in a private mount namespace
// of this process, so nothing of the machine changes. The helper and the load
// check are found beside this program, as the application finds them.

#include "Service.h"
#include "catalog/Product.h"
#include "install/ArchiveUnpack.h"
#include "install/BundleSwap.h"
#include "install/HttpTransfer.h"
#include "install/Installer.h"
#include "install/MacAdmin.h"
#include "install/Sha256.h"
#include "install/ZipEntryCheck.h"
#include "platform/Locations.h"
#include "platform/Privileged.h"
#include "platform/Subprocess.h"

#include <juce_events/juce_events.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>

#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
    using Clock = std::chrono::steady_clock;

    double secondsSince (Clock::time_point start)
    {
        return std::chrono::duration<double> (Clock::now() - start).count();
    }

    double timed (const std::function<void()>& step)
    {
        const auto start = Clock::now();
        step();
        return secondsSince (start);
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

    // Dirty pages written out between steps, so that no step pays for the one before.
    void settle() { ::sync(); }

    // The system folder's parent replaced by `stand_in` for this process and
    // its children only. Before any thread starts: a threaded process cannot
    // leave its mount namespace.
    bool mountOverSystemFolder (const std::string& standIn, const std::string& systemParent)
    {
        if (::unshare (CLONE_NEWNS) != 0 || ::mount (nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            return false;

        return ::mount (standIn.c_str(), systemParent.c_str(), nullptr, MS_BIND, nullptr) == 0;
    }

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

    // The same through libcurl directly, as the job does it; with `digest`,
    // the bytes also go into it as they arrive, as the job's do.
    double transferWithCurl (const juce::String& url, const juce::String& body, const juce::File& target, Sha256Stream* digest = nullptr)
    {
        const auto start = Clock::now();
        juce::FileOutputStream out (target, 16384);
        HttpTransfer transfer;
        transfer.onData = [&] (const char* data, size_t size)
        {
            if (digest != nullptr)
                digest->add (data, size);

            return out.write (data, size);
        };
        transfer.perform ({ url, body, { "Content-Type: application/json" } });
        out.flush();
        return secondsSince (start);
    }

    void row (const char* label, double seconds, const char* note = "")
    {
        std::printf ("  %-38s %6.2f s  %s\n", label, seconds, note);
    }
}

int main (int argc, char** argv)
{
    int sizeMb = 512;
    bool admin = false;

    for (int i = 1; i < argc; ++i)
    {
        if (std::strcmp (argv[i], "--admin") == 0)
            admin = true;
        else
            sizeMb = std::atoi (argv[i]);
    }

    if (sizeMb <= 0)
    {
        std::cerr << "usage: zav-bench-install [SIZE_MB] [--admin]\n";
        return 2;
    }

    char rootTemplate[] = "/tmp/zav-bench-XXXXXX";

    if (::mkdtemp (rootTemplate) == nullptr)
        return 1;

    const juce::File root (rootTemplate);
    const auto systemLib = root.getChildFile ("usr-local-lib");
    const auto systemVst3 = platform::systemVst3Folder();

    if (admin)
    {
        // The helper changes nothing in a folder that anyone but root may change.
        if (::geteuid() != 0 || ::mkdir (systemLib.getFullPathName().toRawUTF8(), 0755) != 0
            || ! mountOverSystemFolder (systemLib.getFullPathName().toStdString(), systemVst3.getParentDirectory().getFullPathName().toStdString()))
        {
            std::cerr << "--admin needs root and a private mount namespace, to stand a temporary folder in for "
                      << systemVst3.getParentDirectory().getFullPathName() << ".\n";
            return 2;
        }
    }

    // Everything of the user's inside the work folder: the records, the private temporary folder, a per-user copy.
    setenv ("HOME", root.getChildFile ("home").getFullPathName().toRawUTF8(), 1);
    setenv ("XDG_CONFIG_HOME", root.getChildFile ("config").getFullPathName().toRawUTF8(), 1);
    setenv ("XDG_CACHE_HOME", root.getChildFile ("cache").getFullPathName().toRawUTF8(), 1);

    juce::ScopedJuceInitialiser_GUI juce;
    const auto& product = products().getReference (0);

    // An installer archive of a real plug-in binary and incompressible samples, stored as the maker would ship it.
    const auto content = root.getChildFile ("content");
    const auto contents = content.getChildFile (product.name + ".vst3/Contents");
    const auto binary = contents.getChildFile ("x86_64-linux/" + product.name + ".so");
    const auto zip = root.getChildFile ("releases/products/" + product.id + "/" + platform::word() + "/1.0.0.zip");
    contents.getChildFile ("Resources").createDirectory();
    binary.getParentDirectory().createDirectory();
    zip.getParentDirectory().createDirectory();

    std::cout << "Making a " << sizeMb << " MB installer archive of random data...\n";
    if (! juce::File (ZAV_DEMO_PLUGIN_PATH).copyFileTo (binary)
        || ! sh ("chmod 755 " + q (binary) + " && head -c " + juce::String (sizeMb) + "M /dev/urandom > "
                 + q (contents.getChildFile ("Resources/samples.bin")) + " && cd " + q (content) + " && zip -q -r -y -0 " + q (zip) + " ."))
        return 1;
    content.deleteRecursively();

    Service service (root.getChildFile ("releases"));
    const int port = service.start ("127.0.0.1", 0);
    const auto base = "http://127.0.0.1:" + juce::String (port);
    const auto request = "{\"product\":\"" + product.id + "\",\"platform\":\"" + platform::word() + "\"}";

    // Warm the service's digest cache and the page cache, so all sides start alike.
    sh ("curl -s -o /dev/null -X POST -H 'Content-Type: application/json' -d '" + request + "' " + base + "/v1/download");

    const auto scratch = root.getChildFile ("scratch.zip");
    settle();
    const double juceUrlSeconds = transferWithJuceUrl (base + "/v1/download", request, scratch);
    scratch.deleteFile();
    settle();
    const double curlSeconds = transferWithCurl (base + "/v1/download", request, scratch);
    settle();

    // (c) the standard tools.
    const auto tools = root.getChildFile ("tools");
    tools.createDirectory();
    const double toolsSeconds = timed ([&]
    {
        sh ("cd " + q (tools) + " && curl -s -o a.zip -X POST -H 'Content-Type: application/json' -d '" + request + "' " + base + "/v1/download"
            + " && sha256sum a.zip > /dev/null && mkdir x && unzip -q a.zip -d x"
            + " && mkdir -p VST3 && cp -a " + MacAdmin::q ("x/" + product.name + ".vst3") + " VST3/");
    });
    const bool toolsOk = tools.getChildFile ("VST3/" + product.name + ".vst3").isDirectory();
    tools.deleteRecursively();
    settle();

    // (a) the download job.
    const auto userVst3 = root.getChildFile ("job/VST3");
    const auto destinationFolder = admin ? systemVst3 : userVst3;
    setenv ("ZAV_API", base.toRawUTF8(), 1);

    if (admin)
        setenv ("ZAV_ADMIN_TEST", "sudo", 1);
    else
        setenv ("ZAV_VST3_DIR", userVst3.getFullPathName().toRawUTF8(), 1);

    Installer job;
    bool done = false, ok = false;
    juce::String text, note;
    job.product = product;
    job.onDone = [&] (bool success, juce::String message, juce::String loadNote) { done = true; ok = success; text = message; note = loadNote; };

    const long before = statusField ("VmRSS:");
    resetPeak();
    const auto jobStart = Clock::now();
    job.startThread();

    while (! done)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);

    const double jobSeconds = secondsSince (jobStart);
    const long peak = statusField ("VmHWM:");
    settle();

    // Each step of the job's path alone, in its order, on the same archive.
    const auto again = root.getChildFile ("again.zip");
    Sha256Stream arriving;
    const double arrivingSeconds = transferWithCurl (base + "/v1/download", request, again, &arriving);
    const auto arrivedDigest = arriving.finish();
    again.deleteFile();
    settle();

    juce::String digest, why, placeError;
    bool namesSafe = false;
    Unpacked unpackedAs = Unpacked::refused;
    double unpackSeconds = 0, copySeconds = 0, swapSeconds = 0;

    const double digestSeconds = timed ([&] { digest = sha256OfFile (scratch); });
    const double nameSeconds = timed ([&] { const juce::ZipFile opened (scratch); namesSafe = zipEntryNamesAreSafe (scratch, opened); });
    settle();

    if (admin)
    {
        // Unpacked in the private temporary folder, then root's copy through the helper.
        const auto unpackFolder = platform::privateTempFolder().getChildFile ("zav-bench-unpacked");
        unpackFolder.createDirectory();
        unpackSeconds = timed ([&] { unpackedAs = unpackArchive (scratch, unpackFolder, why); });
        settle();
        copySeconds = timed ([&]
        {
            const platform::ArchivePlacement placement { scratch, product.id, {}, false,
                                                         { { unpackFolder.getChildFile (product.name + ".vst3"), systemVst3.getChildFile (product.name + ".vst3") } } };
            platform::placeBundles (placement, placeError);
        });
        unpackFolder.deleteRecursively();
    }
    else
    {
        // Unpacked straight into the staging folder beside the bundle, then exchanged with it.
        auto staging = std::make_unique<BundleStaging> (userVst3.getChildFile (product.name + ".vst3"));
        unpackSeconds = timed ([&] { unpackedAs = unpackBundle (scratch, product.name + ".vst3", staging->bundle(), userVst3, why); });
        settle();
        swapSeconds = timed ([&]
        {
            if (staging->putInPlace() != Swap::done)
                placeError = "the swap failed";

            // The old bundle goes with the staging folder.
            staging.reset();
        });
    }

    service.stop();
    root.deleteRecursively();

    if (! toolsOk || ! ok || digest.isEmpty() || arrivedDigest != digest || ! namesSafe || unpackedAs != Unpacked::whole || placeError.isNotEmpty())
    {
        std::cerr << "The install failed: " << text << placeError << why << "\n";
        return 1;
    }

    const double ratio = jobSeconds / curlSeconds;
    std::printf ("archive                 %d MB, destination %s (%s)\n", sizeMb, destinationFolder.getFullPathName().toRawUTF8(),
                 admin ? "the system folder, through the helper under sudo" : "the user's own folder");
    std::printf ("transfer, juce::URL     %.2f s (%.0f MB/s)\n", juceUrlSeconds, sizeMb / juceUrlSeconds);
    std::printf ("transfer, libcurl       %.2f s (%.0f MB/s)\n", curlSeconds, sizeMb / curlSeconds);
    std::printf ("standard tools          %.2f s\n", toolsSeconds);
    std::printf ("download job            %.2f s%s%s\n", jobSeconds, note.isNotEmpty() ? ": " : "", note.toRawUTF8());
    std::printf ("ratio job / transfer    %.2f (target at most %s)\n", ratio, admin ? "3" : "2");
    std::printf ("ratio job / tools       %.2f\n", jobSeconds / toolsSeconds);
    std::printf ("job peak memory growth  %.1f MB (target under 64 MB)\n", (double) (peak - before) / 1024.0);
    std::printf ("where the time goes, each step of the job's path alone on the same archive:\n");
    row ("transfer (bare libcurl)", curlSeconds);
    row ("transfer, digest while arriving", arrivingSeconds, "(the job's way)");
    row ("digest over the file after it", digestSeconds, "(not in the job's path any more)");
    row ("name check", nameSeconds);

    if (admin)
    {
        row ("unpack, private temporary folder", unpackSeconds);
        row ("copy into root's staging, sync, swap", copySeconds, "(the helper under sudo, fed a tar stream)");
    }
    else
    {
        row ("unpack, staging folder beside it", unpackSeconds);
        row ("copy", 0.0, "(none: unpacked in place)");
        row ("swap, old bundle deleted", swapSeconds);
    }

    return 0;
}
