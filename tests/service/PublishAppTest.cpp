#include "install/MacAdmin.h"
#include "install/Sha256.h"
#include "platform/Subprocess.h"
#include "support/Namespace.h"
#include "support/TempFolder.h"
#include "support/ZipMaker.h"

#include <gtest/gtest.h>


// The maker's publishing command, run for real on release folders of the test's own.
namespace
{
struct PublishApp : ::testing::Test
{
    test::IsolatedUser user;
    test::TempFolder work { "zav-publish" };
    juce::File releases = work / "releases";
    juce::File downloads = releases.getChildFile ("downloads");

    void SetUp() override
    {
        if (! test::haveZipTool())
            GTEST_SKIP() << "the zip tool is needed to make archives";
    }

    static juce::StringArray command (const juce::File& folder, const juce::String& platformWord, const juce::String& version,
                                      const juce::File& image)
    {
        return { ZAV_PUBLISH_PATH, folder.getFullPathName(), platformWord, version, image.getFullPathName(), "https://rezevira.test" };
    }

    platform::ProcessResult publish (const juce::String& platformWord, const juce::String& version, const juce::File& image)
    {
        return platform::runProcess (command (releases, platformWord, version, image));
    }

    // An image for the other system: it cannot be opened here, so any bytes do.
    juce::File macImage (const juce::String& name = "app.dmg")
    {
        const auto image = work / name;
        test::writeNoise (image, 50000, 5);
        return image;
    }

    juce::var manifest() const { return juce::JSON::parse (downloads.getChildFile ("connect.json")); }

    // Every file of the release folder with its contents, to tell whether anything changed.
    std::map<juce::String, juce::String> releaseFiles() const
    {
        std::map<juce::String, juce::String> files;
        for (const auto& entry : juce::RangedDirectoryIterator (releases, true, "*", juce::File::findFiles, juce::File::FollowSymlinks::no))
            files[entry.getFile().getRelativePathFrom (releases)] = sha256OfFile (entry.getFile());
        return files;
    }
};
}

TEST_F (PublishApp, PublishesTheCopysSizeAndDigestAndKeepsTheOtherPlatform)
{
    ASSERT_TRUE (publish ("mac", "0.2.0", macImage()).succeeded());

    const auto image = test::appImage (work.path());
    const auto r = publish ("linux", "0.2.0", image);
    ASSERT_TRUE (r.succeeded()) << r.errorOutput;

    const auto copy = downloads.getChildFile ("REZ-EVIRA-Zuviver-0.2.0-linux.zip");
    const auto entry = manifest()["linux"];
    EXPECT_EQ (entry["url"].toString(), "https://rezevira.test/downloads/REZ-EVIRA-Zuviver-0.2.0-linux.zip");
    EXPECT_EQ (entry["sha256"].toString(), sha256OfFile (image));
    EXPECT_EQ ((juce::int64) entry["size"], image.getSize());
    EXPECT_EQ (sha256OfFile (copy), sha256OfFile (image));
    EXPECT_EQ (manifest()["mac"]["version"].toString(), "0.2.0");
}

TEST_F (PublishApp, RefusesAnImageWithoutARunnableProgramAndChangesNothing)
{
    ASSERT_TRUE (publish ("linux", "0.1.0", test::appImage (work.path(), "old")).succeeded());
    ASSERT_TRUE (publish ("mac", "0.1.0", macImage()).succeeded());
    const auto before = releaseFiles();

    const auto empty = work / "empty.zip";
    test::writeFile (empty, "");

    const auto withoutProgram = test::zipOf (work.path(), [] (const juce::File& content)
    {
        test::writeFile (content.getChildFile ("REZ EVIRA Zuviver.app/res/marker.txt"), "new");
    });

    const auto script = test::zipOf (work.path(), [] (const juce::File& content)
    {
        test::writeFile (content.getChildFile ("REZ EVIRA Zuviver.app/zuviver"), "#!/bin/sh\necho new\n", 0755);
    });

    const auto marker = work / "marker.txt";
    test::writeFile (marker, "new");
    const auto withoutModes = test::zipWithNames (work / "no-modes.zip", { { test::standInProgram(), "REZ EVIRA Zuviver.app/zuviver" },
                                                                          { marker, "REZ EVIRA Zuviver.app/res/marker.txt" } });

    struct Case { const char* label; juce::String platformWord; juce::File image; juce::String sentence; };
    const Case cases[] = {
        { "an empty file", "linux", empty, "The image " + empty.getFullPathName() + " is empty." },
        { "an empty file for the other system", "mac", empty, "The image " + empty.getFullPathName() + " is empty." },
        { "no program", "linux", withoutProgram, "The update is incomplete: its app has no program file at zuviver." },
        { "a script", "linux", script, "The update does not suit this computer: its app's program zuviver is not a program for this machine." },
        { "no Unix modes", "linux", withoutModes, "The update is broken: its app's program zuviver is not executable." },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        const auto r = publish (c.platformWord, "0.2.0", c.image);
        EXPECT_TRUE (r.exited);
        EXPECT_EQ (r.exitCode, 1);
        EXPECT_EQ (r.errorOutput.trim(), c.sentence);
        EXPECT_EQ (releaseFiles(), before);
    }
}

TEST_F (PublishApp, TwoPlatformsPublishedAtOnceBothStay)
{
    const auto linuxImage = test::appImage (work.path());
    const auto mac = macImage();
    const auto q = [] (const juce::StringArray& words)
    {
        juce::StringArray quoted;
        for (auto& w : words)
            quoted.add (MacAdmin::q (w));
        return quoted.joinIntoString (" ");
    };

    for (int attempt = 0; attempt < 40; ++attempt)
    {
        SCOPED_TRACE (attempt);
        const auto folder = work.path().getChildFile ("releases-" + juce::String (attempt));

        // One shell starts both, so that they really run side by side.
        const auto r = platform::runProcess ({ "/bin/sh", "-c",
            q (command (folder, "mac", "0.2.0", mac)) + " > /dev/null & m=$!; "
          + q (command (folder, "linux", "0.2.0", linuxImage)) + " > /dev/null & l=$!; "
            "wait $m; echo \"mac $?\"; wait $l; echo \"linux $?\"" });

        EXPECT_EQ (r.output, "mac 0\nlinux 0\n") << r.errorOutput;

        const auto published = juce::JSON::parse (folder.getChildFile ("downloads/connect.json"));
        EXPECT_EQ (published["mac"]["sha256"].toString(), sha256OfFile (mac));
        EXPECT_EQ (published["linux"]["sha256"].toString(), sha256OfFile (linuxImage));

        if (HasFailure())
            break;
    }
}

namespace
{
// The release folder on a small tmpfs in a private mount namespace.
struct PublishOnASmallDisk : PublishApp
{
    juce::File mountPoint = work / "small-disk";

    void SetUp() override
    {
        PublishApp::SetUp();

        if (! IsSkipped() && ! test::canUseMountNamespace())
            GTEST_SKIP() << "needs root and a private mount namespace (unshare --mount) to mount a small tmpfs";

        mountPoint.createDirectory();
    }

    // Publishes `old` as 0.2.0 on a fresh small disk, runs `fill` (with $D the
    // disk and $NEW the new image), then publishes `image` as `version`; prints
    // the second command's error output and status, then every file of the
    // release with its digest.
    platform::ProcessResult publishOnFullDisk (const juce::File& old, const juce::String& fill, const juce::String& version, const juce::File& image)
    {
        const auto q = [] (const juce::File& f) { return MacAdmin::q (f.getFullPathName()); };
        const auto tool = MacAdmin::q (ZAV_PUBLISH_PATH);
        const juce::String script = "set -e; D=$0; NEW=" + q (image) + "; mount -t tmpfs -o size=256k tmpfs \"$D\"; "
            + tool + " \"$D/releases\" linux 0.2.0 " + q (old) + " https://rezevira.test > /dev/null; "
            + fill + "; set +e; "
            + "said=$(" + tool + " \"$D/releases\" linux " + version + " \"$NEW\" https://rezevira.test 2>&1 > /dev/null); "
              "echo \"status $?\"; echo \"$said\"; "
              "cd \"$D/releases\" && find . -type f ! -name fill | sort | xargs sha256sum";

        return platform::runProcess (test::inMountNamespace (script, mountPoint.getFullPathName()));
    }

    // What the release held after the first publication, as publishOnFullDisk lists it.
    juce::String oldRelease (const juce::File& old)
    {
        const auto scratch = work / "scratch";
        EXPECT_TRUE (platform::runProcess (command (scratch, "linux", "0.2.0", old)).succeeded());
        const auto listed = platform::runProcess ({ "/bin/sh", "-c", "cd " + MacAdmin::q (scratch.getFullPathName()) + " && find . -type f | sort | xargs sha256sum" });
        scratch.deleteRecursively();
        return listed.output;
    }
};
}

TEST_F (PublishOnASmallDisk, AFailedPublicationLeavesTheOldReleaseInPlace)
{
    const auto old = test::appImage (work.path(), "old");

    const auto big = test::zipOf (work.path(), [] (const juce::File& content)
    {
        test::makeApp (content.getChildFile ("REZ EVIRA Zuviver.app"), "big");
        test::writeNoise (content.getChildFile ("REZ EVIRA Zuviver.app/res/samples.bin"), 400 * 1024, 12);
    });

    const auto sameVersion = test::appImage (work.path(), "fixed");

    struct Case { const char* label; juce::String fill; juce::String version; juce::File image; juce::String sentence; };
    const Case cases[] = {
        // The copy runs out of space half way.
        { "a new version larger than the free space", "true", "0.3.0", big,
          "Couldn't copy the image into " + mountPoint.getFullPathName() + "/releases/downloads." },
        // The copy fits exactly, the manifest then does not: the image it replaced comes back.
        { "the same version again, with no room left for the manifest",
          "need=$(( ($(stat -c %s \"$NEW\") + 4095) / 4096 )); free=$(( $(df --output=avail -B4096 \"$D\" | tail -n 1) )); "
          "dd if=/dev/zero of=\"$D/releases/fill\" bs=4096 count=$(( free - need )) 2>/dev/null",
          "0.2.0", sameVersion,
          "Couldn't write " + mountPoint.getFullPathName() + "/releases/downloads/connect.json." },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        const auto r = publishOnFullDisk (old, c.fill, c.version, c.image);
        juce::StringArray lines;
        lines.addLines (r.output);

        EXPECT_EQ (lines[0], "status 1") << r.output << r.errorOutput;
        EXPECT_EQ (lines[1], c.sentence);
        lines.removeRange (0, 2);
        EXPECT_EQ (lines.joinIntoString ("\n").trim(), oldRelease (old).trim()) << "the old image and manifest, and nothing else";
    }
}
