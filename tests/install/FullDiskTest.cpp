#include "catalog/Product.h"
#include "install/MacAdmin.h"
#include "support/AppRunner.h"
#include "support/FaultServer.h"
#include "support/Namespace.h"
#include "support/TempFolder.h"
#include "support/ZipMaker.h"

#include <gtest/gtest.h>

#include <algorithm>

// A plug-in folder and a record on a small, full file system: a tmpfs
// mounted in a private mount namespace, with the real application binary.
namespace
{
struct FullDisk : ::testing::Test
{
    test::TempFolder root { "zav-full" };
    juce::File mountPoint = root / "small-disk";
    const Product& product = products().getReference (0);

    void SetUp() override
    {
        if (! test::haveZipTool())
            GTEST_SKIP() << "the zip tool is needed to make archives";

        if (! test::canUseMountNamespace())
            GTEST_SKIP() << "needs root and a private mount namespace (unshare --mount) to mount a small tmpfs";

        mountPoint.createDirectory();
    }

    // The binary with a user of the test's own, on a tmpfs mounted with
    // `options` (its size, perhaps a limit of files) that `steps` have
    // prepared ($D); prints its answer, then what the disk holds.
    platform::ProcessResult runOnSmallDisk (const juce::String& options, const juce::String& steps,
                                            const juce::StringArray& environment, const juce::StringArray& args)
    {
        const juce::String script = "set -e; D=$0; mount -t tmpfs -o size=" + options + " tmpfs \"$D\"; "
                                  + steps + "; set +e; \"$@\"; echo \"status $?\"; echo '-- disk'; "
                                    "find \"$D\" -path \"$D/fill\" -prune -o -print | sort; "
                                    "find \"$D\" \\( -name '*.so' -o -name installed.json \\) -exec sh -c 'echo \"== $1\"; case \"$1\" in *.so) grep -a -o \"binary [[:alnum:]]*\" \"$1\";; *) cat \"$1\"; echo;; esac' sh {} \\;";

        test::AppRun app;
        app.prefix = test::inMountNamespace (script, mountPoint.getFullPathName());
        app.environment = test::AppRun::ownUser (root / "home", root.path());
        app.environment.addArray (environment);
        return app.run (args);
    }

    // A bundle to install, bigger than what is left on the small disk.
    juce::File bigInstaller()
    {
        return test::zipOf (root.path(), [this] (const juce::File& content)
        {
            const auto bundle = content.getChildFile (product.name + ".vst3");
            test::makeBundle (bundle, "new");
            test::writeNoise (bundle.getChildFile ("Contents/Resources/samples.bin"), 512 * 1024, 11);
        });
    }

    juce::File installedCopy()
    {
        const auto copy = root / "installed-copy";
        test::makeBundle (copy.getChildFile (product.name + ".vst3"), "old");
        return copy;
    }
};
}

TEST_F (FullDisk, RemovalKeepsEveryRecordAndSaysItCouldNotSave)
{
    const juce::String records = "{\"velvet-drift\": \"1.0.0\", \"ember-plate\": \"2.1.0\", \"tidal-eq\": \"0.9.0\"}";
    const auto state = root / "state.json";
    test::writeFile (state, records);

    const auto r = runOnSmallDisk ("64k",
        "mkdir \"$D/VST3\"; cp " + MacAdmin::q (state.getFullPathName()) + " \"$D/installed.json\"; "
        "dd if=/dev/zero of=\"$D/fill\" bs=4k 2>/dev/null || true",
        { "ZAV_VST3_DIR=" + mountPoint.getFullPathName() + "/VST3" }, { "--remove", product.name });

    EXPECT_TRUE (r.output.startsWith ("FAILED Couldn't save the list of installed plug-ins.\nstatus 1\n")) << r.output << r.errorOutput;
    EXPECT_TRUE (r.output.contains ("== " + mountPoint.getFullPathName() + "/installed.json\n" + records + "\n")) << r.output;
    EXPECT_FALSE (r.output.fromFirstOccurrenceOf ("-- disk", false, false).contains ("/.installed.json")) << "no temporary file is left: " << r.output;
}

TEST_F (FullDisk, UnpackingBesideTheBundleOnAFullDiskKeepsWhatWasThere)
{
    // The plug-in folder is on the small disk: the bundle is unpacked into a staging folder beside it.
    const auto zip = bigInstaller();
    const auto old = installedCopy();
    const auto vst3 = mountPoint.getFullPathName() + "/VST3";
    const auto binary = vst3 + "/" + product.name + ".vst3/" + test::bundleBinary (product.name);

    // The size the archive needs depends on its binary, a shared object the build makes.
    struct Case { const char* label; juce::String options; bool oldBundle; juce::String answer, alsoSays; };
    const Case cases[] = {
        // Refused before anything is written, from the sizes the archive declares.
        { "an archive larger than the free space", "256k", false,
          "FAILED Couldn't unpack the installer: it needs ", " KB on the disk, more than the " },
        { "an archive larger than the free space, over a bundle", "256k", true,
          "FAILED Couldn't unpack the installer: it needs ", " KB free in " + vst3 + ".\n" },
        // Room for its bytes but not for its files: the disk fills up half way.
        { "too few files left", "2048k,nr_inodes=9", false, "FAILED Couldn't unpack the installer.\nstatus 1\n", "" },
        { "too few files left, over a bundle", "2048k,nr_inodes=12", true, "FAILED Couldn't unpack the installer.\nstatus 1\n", "" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        const auto r = runOnSmallDisk (c.options,
                                       "mkdir \"$D/VST3\"" + (c.oldBundle ? "; cp -a " + MacAdmin::q (old.getFullPathName()) + "/. \"$D/VST3/\"" : juce::String()),
                                       { "ZAV_VST3_DIR=" + vst3 }, { "--install-zip", zip.getFullPathName(), product.name });

        EXPECT_TRUE (r.output.startsWith (c.answer)) << r.output << r.errorOutput;
        EXPECT_TRUE (r.output.contains (c.alsoSays)) << r.output;
        EXPECT_TRUE (r.output.contains ("status 1\n")) << r.output;

        if (c.oldBundle)
            EXPECT_TRUE (r.output.contains ("== " + binary + "\nbinary old\n")) << r.output;
        else
            EXPECT_FALSE (r.output.contains ("/" + product.name + ".vst3\n")) << "nothing is placed: " << r.output;

        EXPECT_FALSE (r.output.fromFirstOccurrenceOf ("-- disk", false, false).contains (".zav-")) << "no staging folder is left: " << r.output;
    }
}

TEST_F (FullDisk, AFullPrivateFolderNoLongerStopsAPlacementAsTheUser)
{
    // Nothing is unpacked into the private temporary folder on the way to a folder of the user's.
    const auto zip = bigInstaller();
    const auto vst3 = root / "VST3";

    // Far smaller than the archive unpacks to.
    const auto r = runOnSmallDisk ("64k", "mkdir \"$D/cache\"",
                                   { "XDG_CACHE_HOME=" + mountPoint.getFullPathName() + "/cache", "ZAV_VST3_DIR=" + vst3.getFullPathName() },
                                   { "--install-zip", zip.getFullPathName(), product.name });

    EXPECT_TRUE (r.output.startsWith ("OK \nstatus 0\n")) << r.output << r.errorOutput;
    EXPECT_EQ (test::binaryText (vst3.getChildFile (product.name + ".vst3/" + test::bundleBinary (product.name))), "binary new");
    EXPECT_FALSE (r.output.fromFirstOccurrenceOf ("-- disk", false, false).contains ("ZAD-")) << "no unpacking folder: " << r.output;
}

TEST_F (FullDisk, OldBundleThatAKilledSwapLeftAsideComesBack)
{
    // A process killed between moving the old bundle aside and moving the new
    // one in, under the name each run picks, or the fixed one older versions used.
    const auto zip = bigInstaller();
    const auto old = installedCopy();
    const auto vst3 = mountPoint.getFullPathName() + "/VST3";
    const auto binary = vst3 + "/" + product.name + ".vst3/" + test::bundleBinary (product.name);

    for (const juce::String suffix : { ".zav-old-3f9a0c1e7b2d4e58", ".zav-old" })
    {
        SCOPED_TRACE (suffix);
        const auto r = runOnSmallDisk ("256k",
            "mkdir \"$D/VST3\"; cp -a " + MacAdmin::q (old.getChildFile (product.name + ".vst3").getFullPathName())
                + " \"$D/VST3/." + product.name + ".vst3" + suffix + "\"",
            { "ZAV_VST3_DIR=" + vst3 }, { "--install-zip", zip.getFullPathName(), product.name });

        EXPECT_TRUE (r.output.startsWith ("FAILED Couldn't unpack the installer: it needs ")) << r.output << r.errorOutput;
        EXPECT_TRUE (r.output.contains ("== " + binary + "\nbinary old\n")) << r.output;
        EXPECT_FALSE (r.output.fromFirstOccurrenceOf ("-- disk", false, false).contains (".zav-")) << "nothing is left aside: " << r.output;
    }
}

TEST_F (FullDisk, RootPlacementWithoutRoomKeepsTheOldBundle)
{
    const auto zip = bigInstaller();
    const auto old = installedCopy();

    // The small disk is mounted over the system folder's parent; the script runs as root.
    const auto r = runOnSmallDisk ("256k",
        "mkdir \"$D/vst3\"; cp -a " + MacAdmin::q (old.getFullPathName()) + "/. \"$D/vst3/\"; mount --bind \"$D\" /usr/local/lib",
        {}, { "--install-zip", zip.getFullPathName(), product.name });

    // The helper sees that the archive cannot even be taken in beside the folder.
    EXPECT_TRUE (r.output.startsWith ("FAILED The plug-in sent for placing was refused: there is not enough free space for it.\n"))
        << r.output << r.errorOutput;
    EXPECT_TRUE (r.output.contains ("binary old\n")) << r.output;
    EXPECT_FALSE (r.output.fromFirstOccurrenceOf ("-- disk", false, false).contains (".zav-")) << "no staging copy is left: " << r.output;
}

TEST_F (FullDisk, KeepingAnArchiveOnAFullDiskLeavesTheInstallDoneAndNoHalfFile)
{
    // The user's data folder is on the small disk: room for the first
    // archive and the record of what is kept, not for the second archive.
    const auto first = test::versionedInstaller (root.path(), product.name, "1.0.0");
    const auto second = test::zipOf (root.path(), [this] (const juce::File& content)
    {
        const auto bundle = content.getChildFile (product.name + ".vst3");
        test::makeBundle (bundle, "1.1.0");
        test::writeFile (bundle.getChildFile ("Contents/Resources/moduleinfo.json"), "{\"Version\": \"1.1.0\"}");
        test::writeNoise (bundle.getChildFile ("Contents/Resources/samples.bin"), 512 * 1024, 11);
    });
    const auto vst3 = root / "VST3";
    const auto name = MacAdmin::q (product.name);

    test::AppRun app;
    app.prefix = test::inMountNamespace ("set -e; D=$0; mount -t tmpfs -o size=256k tmpfs \"$D\"; set +e; "
                                         "\"$@\" --install-zip " + MacAdmin::q (first.getFullPathName()) + " " + name + "; "
                                         "\"$@\" --install-zip " + MacAdmin::q (second.getFullPathName()) + " " + name + "; "
                                         "echo '-- kept'; ls -A \"$D/REZ EVIRA/kept\"; echo '--'; "
                                         "\"$@\" --rollback " + name,
                                         mountPoint.getFullPathName());
    app.environment = test::AppRun::ownUser (root / "home", root.path());
    app.environment.addArray ({ "XDG_CONFIG_HOME=" + mountPoint.getFullPathName(), "ZAV_VST3_DIR=" + vst3.getFullPathName() });

    const auto r = app.run ({});

    EXPECT_TRUE (r.output.startsWith ("OK \nOK \n-- kept\n")) << "both installs succeed: " << r.output << r.errorOutput;
    const auto kept = juce::StringArray::fromLines (r.output.fromFirstOccurrenceOf ("-- kept\n", false, false).upToFirstOccurrenceOf ("--\n", false, false).trimEnd());
    ASSERT_EQ (kept.size(), 2) << "the record and the first archive, no half copy: " << r.output;
    EXPECT_EQ (kept[0], "kept.json");
    EXPECT_TRUE (kept[1].startsWith ("velvet-drift-")) << kept[1];
    EXPECT_TRUE (r.output.endsWith ("--\nOK " + product.name + " rolled back to 1.0.0.\n")) << r.output;
    EXPECT_EQ (test::binaryText (vst3.getChildFile (product.name + ".vst3/" + test::bundleBinary (product.name))), "binary 1.0.0");
}

TEST_F (FullDisk, ADownloadTakesNoMoreThanThePrivateFolderCanSpare)
{
    // The private temporary folder is on a disk of 128 MB, of which a
    // download leaves 64 MB free; the service's answer would fill it twice.
    const std::string block (64 << 10, 'x');
    const long long streamed = 256LL << 20;

    struct Case { const char* label; long long announced, leastSent, mostSent; };
    const Case cases[] = {
        // Taken up to what the disk can spare, then stopped; the sockets hold some more.
        { "an answer without a length",         -1,         32LL << 20, 96LL << 20 },
        // Refused from its headers: only what the sockets hold was sent.
        { "an answer announcing more than that", 100LL << 20, 0,         32LL << 20 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        test::FaultServer server (test::FaultServer::offering (product.id, "1.2.0",
            { test::FaultServer::answer (200, test::FaultServer::signedHeaders (product.id, "1.2.0", std::string (64, 'a')), {}, c.announced),
              false, block, streamed / (long long) block.size() }));

        const auto vst3 = root / "VST3";
        const auto r = runOnSmallDisk ("128m", "mkdir \"$D/cache\"",
                                       { "XDG_CACHE_HOME=" + mountPoint.getFullPathName() + "/cache", "ZAV_VST3_DIR=" + vst3.getFullPathName(),
                                         "ZAV_API=" + server.base(), "ZAV_AUTOINSTALL=1", "DISPLAY" },
                                       { "--snapshot", (root / "window.png").getFullPathName() });

        EXPECT_TRUE (r.output.contains ("status 0\n")) << r.output << r.errorOutput;
        const auto disk = r.output.fromFirstOccurrenceOf ("-- disk", false, false);
        EXPECT_TRUE (disk.contains ("/cache/REZ EVIRA/tmp\n")) << "the job wrote there: " << disk;
        EXPECT_FALSE (disk.contains ("/cache/REZ EVIRA/tmp/")) << "nothing is kept of the download: " << disk;
        EXPECT_FALSE (vst3.getChildFile (product.name + ".vst3").exists());

        const auto lines = server.requestLines();
        const auto sent = server.bytesSent();
        const auto download = std::find_if (lines.begin(), lines.end(), [] (const std::string& l) { return l.rfind ("POST /v1/download", 0) == 0; });
        ASSERT_NE (download, lines.end()) << "the download was asked for";
        const auto bytes = sent.at ((size_t) (download - lines.begin()));
        EXPECT_GE (bytes, c.leastSent);
        EXPECT_LT (bytes, c.mostSent) << "of the " << streamed << " bytes the service would send";
    }
}
