/*
 * Runs the real publishing command as a separate process on temporary release folders and judges
 * it by its exit status, its error text and the files it leaves. The base fixture builds the
 * command line and takes snapshots of the folder; one derived fixture repeats this on a tiny disk,
 * the other adds a signing key and signed metadata. Most refusals follow one pattern: publish
 * something good, take a snapshot, run a command that must fail, and compare. A failed publication
 * has to leave the earlier release as it was.
 */
#include "ReleaseMetadata.h"
#include "catalog/Json.h"
#include "catalog/SignedMetadata.h"
#include "install/Ed25519.h"
#include "install/KeyDocument.h"
#include "install/MacAdmin.h"
#include "install/Sha256.h"
#include "platform/Subprocess.h"
#include "support/Namespace.h"
#include "support/TempFolder.h"
#include "support/UpdateKey.h"
#include "support/ZipMaker.h"
#include "update/UpdateSignature.h"

#include <gtest/gtest.h>

#include <ctime>
#include <optional>

#include <sys/stat.h>


// The maker's publishing command, run for real on release folders of the test's own.
namespace
{
struct PublishApp : ::testing::Test
{
    test::IsolatedUser user;
    // The order of these members matters: `releases` is built from `work` and `downloads` from
    // `releases`, and members are initialised as declared.
    test::TempFolder work { "zav-publish" };
    juce::File releases = work / "releases";
    juce::File downloads = releases.getChildFile ("downloads");

    // A skip raised here also keeps the test's body from running.
    void SetUp() override
    {
        if (! test::haveZipTool())
            GTEST_SKIP() << "the zip tool is needed to make archives";
    }

    // Takes the folder as a parameter, so that tests can publish into folders other than the
    // fixture's own. The signed fixture appends its key as one more argument.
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
        // A second call with the same name overwrites the file. A test that needs an older image
        // beside it passes another name.
        return image;
    }

    // Read anew on each call, so it shows the state after the latest command. A manifest that is
    // missing or is not JSON gives an empty value, whose fields read as empty.
    juce::var manifest() const { return juce::JSON::parse (downloads.getChildFile ("connect.json")); }

    // Every file of the release folder with its contents, to tell whether anything changed.
    std::map<juce::String, juce::String> releaseFiles() const
    {
        // Sorted by path, so two snapshots are equal whatever order the folder is listed in. Empty
        // folders do not show up, because files alone are visited.
        std::map<juce::String, juce::String> files;
        for (const auto& entry : juce::RangedDirectoryIterator (releases, true, "*", juce::File::findFiles, juce::File::FollowSymlinks::no))
            files[entry.getFile().getRelativePathFrom (releases)] = sha256OfFile (entry.getFile());
        return files;
    }
};
}

TEST_F (PublishApp, PublishesTheCopysSizeAndDigestAndKeepsTheOtherPlatform)
{
    // The mac entry comes first, so that publishing for linux has something it could wrongly drop.
    ASSERT_TRUE (publish ("mac", "0.2.0", macImage()).succeeded());

    const auto image = test::appImage (work.path());
    const auto r = publish ("linux", "0.2.0", image);
    ASSERT_TRUE (r.succeeded()) << r.errorOutput;

    const auto copy = downloads.getChildFile ("REZ-EVIRA-Zuviver-0.2.0-linux.zip");
    const auto entry = manifest()["linux"];
    EXPECT_EQ (entry["url"].toString(), "https://rezevira.test/downloads/REZ-EVIRA-Zuviver-0.2.0-linux.zip");
    // Taken from the image handed in, not from the copy, so damage done while copying cannot slip
    // into both sides. The copy is compared on its own below.
    EXPECT_EQ (entry["sha256"].toString(), sha256OfFile (image));
    EXPECT_EQ ((juce::int64) entry["size"], image.getSize());
    EXPECT_EQ (sha256OfFile (copy), sha256OfFile (image));
    EXPECT_EQ (manifest()["mac"]["version"].toString(), "0.2.0");
}

TEST_F (PublishApp, RefusesAnImageWithoutARunnableProgramAndChangesNothing)
{
    // Both platforms already have a release, so a refused command could do harm that the snapshot
    // would show.
    ASSERT_TRUE (publish ("linux", "0.1.0", test::appImage (work.path(), "old")).succeeded());
    ASSERT_TRUE (publish ("mac", "0.1.0", macImage()).succeeded());
    const auto before = releaseFiles();

    const auto empty = work / "empty.zip";
    test::writeFile (empty, "");

    // A well-formed archive with the app's folder and a resource, but without the program itself.
    const auto withoutProgram = test::zipOf (work.path(), [] (const juce::File& content)
    {
        test::writeFile (content.getChildFile ("REZ EVIRA Zuviver.app/res/marker.txt"), "new");
    });

    // Mode 0755 makes the script executable, so it passes the check of the mode and has to be
    // caught by the check for a program of this machine.
    const auto script = test::zipOf (work.path(), [] (const juce::File& content)
    {
        test::writeFile (content.getChildFile ("REZ EVIRA Zuviver.app/zuviver"), "#!/bin/sh\necho new\n", 0755);
    });

    const auto marker = work / "marker.txt";
    test::writeFile (marker, "new");
    // Here the program is a suitable one and just the Unix mode is missing from the archive, so
    // the executable check alone can refuse it.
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
        // Looked at apart from the code: a command that crashed has not exited by itself and must
        // not pass for a refusal.
        EXPECT_TRUE (r.exited);
        EXPECT_EQ (r.exitCode, 1);
        EXPECT_EQ (r.errorOutput.trim(), c.sentence);
        // Compared after each case, so the message names the one that changed the folder.
        EXPECT_EQ (releaseFiles(), before);
    }
}

TEST_F (PublishApp, TwoPlatformsPublishedAtOnceBothStay)
{
    const auto linuxImage = test::appImage (work.path());
    const auto mac = macImage();
    // Quotes each word for the shell, because the words are joined into one command line and paths
    // may contain blanks.
    const auto q = [] (const juce::StringArray& words)
    {
        juce::StringArray quoted;
        for (auto& w : words)
            quoted.add (MacAdmin::q (w));
        return quoted.joinIntoString (" ");
    };

    // Whether the two commands get in each other's way depends on timing, so one round would prove
    // little.
    for (int attempt = 0; attempt < 40; ++attempt)
    {
        SCOPED_TRACE (attempt);
        // A new folder for each round, so an entry left by an earlier round cannot hide one that
        // was lost.
        const auto folder = work.path().getChildFile ("releases-" + juce::String (attempt));

        // One shell starts both, so that they really run side by side.
        const auto r = platform::runProcess ({ "/bin/sh", "-c",
            q (command (folder, "mac", "0.2.0", mac)) + " > /dev/null & m=$!; "
          + q (command (folder, "linux", "0.2.0", linuxImage)) + " > /dev/null & l=$!; "
            "wait $m; echo \"mac $?\"; wait $l; echo \"linux $?\"" });

        // The commands' own output is thrown away, so the two echo lines are all there is. Waiting
        // for each process by its number gives each one's own status.
        EXPECT_EQ (r.output, "mac 0\nlinux 0\n") << r.errorOutput;

        // Both commands read and rewrite this one manifest. Without some order between them, the
        // later writer would drop the entry of the earlier.
        const auto published = juce::JSON::parse (folder.getChildFile ("downloads/connect.json"));
        EXPECT_EQ (published["mac"]["sha256"].toString(), sha256OfFile (mac));
        EXPECT_EQ (published["linux"]["sha256"].toString(), sha256OfFile (linuxImage));

        // EXPECT failures do not leave the loop. The first bad round tells enough, and its folder
        // stays as the last one written.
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
        // A skip inside the base's SetUp returns from that function alone, so the code below has
        // to ask IsSkipped itself.
        PublishApp::SetUp();

        if (! IsSkipped() && ! test::canUseMountNamespace())
            GTEST_SKIP() << "needs root and a private mount namespace (unshare --mount) to mount a small tmpfs";

        // The folder must exist before the script can mount a disk on it.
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
        // `set -e` stops the script if the mount, the first publication or the filling fails; `set
        // +e` then lets the expected failure through, so that its status can be printed. In `2>&1
        // > /dev/null` the order counts: errors go to the captured text first, and normal output
        // is dropped afterwards. The filler file is left out of the listing because the test made
        // it, not the command.
        const juce::String script = "set -e; D=$0; NEW=" + q (image) + "; mount -t tmpfs -o size=256k tmpfs \"$D\"; "
            + tool + " \"$D/releases\" linux 0.2.0 " + q (old) + " https://rezevira.test > /dev/null; "
            + fill + "; set +e; "
            + "said=$(" + tool + " \"$D/releases\" linux " + version + " \"$NEW\" https://rezevira.test 2>&1 > /dev/null); "
              "echo \"status $?\"; echo \"$said\"; "
              "cd \"$D/releases\" && find . -type f ! -name fill | sort | xargs sha256sum";

        // The mounted disk is visible inside the script's namespace alone, so the listing has to
        // be made there and handed back as output.
        return platform::runProcess (test::inMountNamespace (script, mountPoint.getFullPathName()));
    }

    // What the release held after the first publication, as publishOnFullDisk lists it.
    juce::String oldRelease (const juce::File& old)
    {
        // Publishes the same image into an ordinary folder and lists that. Paths relative to the
        // folder make the two listings comparable line by line.
        const auto scratch = work / "scratch";
        EXPECT_TRUE (platform::runProcess (command (scratch, "linux", "0.2.0", old)).succeeded());
        const auto listed = platform::runProcess ({ "/bin/sh", "-c", "cd " + MacAdmin::q (scratch.getFullPathName()) + " && find . -type f | sort | xargs sha256sum" });
        // Removed so that the next case starts from an empty scratch folder again.
        scratch.deleteRecursively();
        return listed.output;
    }
};
}

TEST_F (PublishOnASmallDisk, AFailedPublicationLeavesTheOldReleaseInPlace)
{
    const auto old = test::appImage (work.path(), "old");

    // 400 * 1024 = 409600 bytes of noise hardly compress, so the archive cannot fit on a disk of
    // 256 KiB.
    const auto big = test::zipOf (work.path(), [] (const juce::File& content)
    {
        test::makeApp (content.getChildFile ("REZ EVIRA Zuviver.app"), "big");
        test::writeNoise (content.getChildFile ("REZ EVIRA Zuviver.app/res/samples.bin"), 400 * 1024, 12);
    });

    // The same version with other content: its copy takes the place of the old image, which must
    // therefore be brought back when the manifest fails.
    const auto sameVersion = test::appImage (work.path(), "fixed");

    struct Case { const char* label; juce::String fill; juce::String version; juce::File image; juce::String sentence; };
    // The second case counts in blocks of 4096 bytes. An image of 10000 bytes needs (10000 + 4095)
    // / 4096 = 3 blocks; with 40 blocks free the filler takes 37, which leaves room for the copy
    // and nothing for the manifest.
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

        // The script prints the status first, then the command's error text, then the listing.
        // Reading an index beyond the end gives an empty string here, so a script that stopped
        // early fails the comparison with its output shown.
        EXPECT_EQ (lines[0], "status 1") << r.output << r.errorOutput;
        EXPECT_EQ (lines[1], c.sentence);
        // With status and sentence removed, what is left is the listing alone.
        lines.removeRange (0, 2);
        EXPECT_EQ (lines.joinIntoString ("\n").trim(), oldRelease (old).trim()) << "the old image and manifest, and nothing else";
    }
}

namespace
{
// Publications signed with the tests' signing key into a folder whose key
// document, signed by the tests' root, names it.
struct PublishSigned : PublishApp
{
    juce::File keysFile = ReleaseMetadata::keysFile (releases);
    juce::File signingKey = test::signingKey();

    void SetUp() override
    {
        PublishApp::SetUp();
        // Put in place after the base's SetUp and before each test, because signing is refused
        // without a key document.
        test::writeFile (keysFile, test::keyDocument());
    }

    // The key's path goes last, after the arguments of an unsigned publication. Tests of refusals
    // pass a key of their own; the overload below uses the fixture's.
    platform::ProcessResult publishSigned (const juce::String& platformWord, const juce::String& version, const juce::File& image,
                                           const juce::File& key) const
    {
        auto args = command (releases, platformWord, version, image);
        args.add (key.getFullPathName());
        return platform::runProcess (args);
    }

    platform::ProcessResult publishSigned (const juce::String& platformWord, const juce::String& version, const juce::File& image) const
    {
        return publishSigned (platformWord, version, image, signingKey);
    }

    // Runs the separate command that signs a whole release folder, which lists the installer
    // archives in the metadata. Publishing an app later has to carry that list over.
    platform::ProcessResult signRelease (const juce::File& key) const
    {
        return platform::runProcess ({ ZAV_SIGN_RELEASE_PATH, releases.getFullPathName(), key.getFullPathName() });
    }

    juce::File document (const juce::String& platformWord) const
    {
        return ReleaseMetadata::documentFor (releases, platformWord);
    }

    signedMetadata::Reading metadata (const juce::String& platformWord) const
    {
        return test::readAsNewApplication (document (platformWord), platformWord);
    }

    // When an entry of the folder was last made, renamed or removed.
    static std::pair<long, long> changeTime (const juce::File& folder)
    {
        // Seconds alone would be too coarse, since a command can finish within the same second;
        // hence the nanoseconds as well.
        struct stat info {};
        EXPECT_EQ (::stat (folder.getFullPathName().toRawUTF8(), &info), 0);
        return { (long) info.st_mtim.tv_sec, (long) info.st_mtim.tv_nsec };
    }
};
}

TEST_F (PublishSigned, TheMetadataGetsTheSignedEntryAndKeepsTheProducts)
{
    // Gives the linux metadata a product to list, so there is something that publishing the app
    // could lose.
    test::writeFile (releases.getChildFile ("products/velvet-drift/linux/1.0.0.zip"), "an installer");
    ASSERT_TRUE (signRelease (signingKey).succeeded());
    const auto before = metadata ("linux");
    ASSERT_TRUE (before.accepted()) << before.sentence;

    const auto signingPublicKey = ed25519::publicKeyOf (signingKey.loadFileAsString());

    // `products` is how many products the metadata must list afterwards: none for mac, which had
    // no metadata, and the one archive for linux.
    struct Case { const char* label; juce::String platformWord; juce::File image; int products; };
    const Case cases[] = {
        { "the other system, no metadata before", "mac", macImage(), 0 },
        { "this system, over the archives' metadata", "linux", test::appImage (work.path()), 1 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        const auto r = publishSigned (c.platformWord, "0.2.0", c.image);
        ASSERT_TRUE (r.succeeded()) << r.errorOutput;
        EXPECT_TRUE (r.output.contains ("Signed the metadata for " + c.platformWord + ": " + document (c.platformWord).getFullPathName()))
            << r.output;

        const auto entry = manifest()[juce::Identifier (c.platformWord)];
        // The signature binds platform, version and digest, so an entry moved to another platform
        // or version would not verify.
        EXPECT_TRUE (UpdateSignature::verify (signingPublicKey, c.platformWord, "0.2.0", entry["sha256"].toString(), entry["signature"].toString()));

        const auto read = metadata (c.platformWord);
        ASSERT_TRUE (read.accepted()) << read.sentence;

        // The manifest and the signed metadata describe the same image, so the fields must agree.
        // Comparing them as text covers the numeric size too.
        for (auto* field : { "url", "version", "size", "sha256", "signature" })
            EXPECT_EQ (read.content["app"][field].toString(), entry[field].toString()) << field;

        EXPECT_EQ (read.content["products"].getArray()->size(), c.products);
    }

    const auto after = metadata ("linux");
    // Compared as JSON text, which also covers fields inside a product that this test does not
    // name.
    EXPECT_EQ (juce::JSON::toString (after.content["products"]), juce::JSON::toString (before.content["products"]));
    // The serial has to grow, so that the new metadata can be told from the one it replaces.
    EXPECT_GT (after.serial, before.serial);
}

TEST_F (PublishSigned, RefusesBeforeCopyingWhenTheMetadataCannotFollow)
{
    // Produces metadata that is really signed with the tests' key. Its text and the key document's
    // are kept, so that each case can lay them out anew.
    ASSERT_TRUE (publishSigned ("mac", "0.1.0", macImage ("old.dmg")).succeeded());
    const auto genuineKeys = keysFile.loadFileAsString();
    const auto genuineMetadata = document ("mac").loadFileAsString();
    const auto image = macImage();

    const test::KeyPair stranger;
    const auto strangerFile = work / "stranger.pem";
    test::writeFile (strangerFile, stranger.pem, 0600);
    // A key document that is valid in itself but names the stranger's key in place of the tests'
    // key.
    test::KeyDocumentMaker namingTheStranger;
    namingTheStranger.signing = { stranger.publicKey };

    test::KeyDocumentMaker expiredMaker;
    // A negative validity of 86400 seconds means that the document ran out a day ago.
    expiredMaker.validSeconds = -86400;
    const auto expired = expiredMaker.text();
    // The expected sentence contains the expiry time, so it is read back from the very text that
    // is written to the folder.
    keyDocument::Keys expiredRead;
    ASSERT_TRUE (keyDocument::parse (expired.toStdString(), expiredRead));

    const auto keysPath = keysFile.getFullPathName();
    const auto archive = releases.getChildFile ("products/velvet-drift/mac/1.0.0.zip");

    // Describes the folder before the command: which key document lies there, if one does, whether
    // signed metadata exists, and whether an installer archive does. `key` is the one the command
    // is told to sign with.
    struct Case { const char* label; std::optional<juce::String> keys; bool metadataBefore; bool archiveBefore; juce::File key; juce::String sentence; };
    // In the fourth case the key document does name the key in use, so that check passes. The
    // metadata already there was signed with the tests' key, which is no longer named, and that
    // alone must stop the command.
    const Case cases[] = {
        { "no key document", std::nullopt, true, false, signingKey,
          "There is no key document at " + keysPath + "; sign one with the root key (zav-sign-keys) and copy it there." },
        { "a key document that does not name the key", genuineKeys, true, false, strangerFile,
          "The key document " + keysPath + " does not name this signing key; applications would refuse what it signs." },
        { "an expired key document", expired, true, false, signingKey,
          "The key document " + keysPath + " expired on " + keyDocument::timeText (expiredRead.expires) + "; sign a new one with the root key." },
        { "metadata signed with a key no longer named", namingTheStranger.text(), true, false, strangerFile,
          "The metadata " + document ("mac").getFullPathName() + " is not signed with a key that " + keysPath
          + " names, so nothing of it is kept; sign the folder again with zav-sign-release." },
        { "archives that no metadata lists yet", genuineKeys, false, true, signingKey,
          "No signed metadata lists the installer archives for mac in " + releases.getFullPathName()
          + " yet; sign the folder with zav-sign-release first." },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        // Clears what the case before it laid out, so that each case starts from its own
        // description alone.
        keysFile.deleteFile();
        document ("mac").deleteFile();
        archive.deleteFile();

        if (c.keys)
            test::writeFile (keysFile, *c.keys);

        if (c.metadataBefore)
            test::writeFile (document ("mac"), genuineMetadata);

        if (c.archiveBefore)
            test::writeFile (archive, "an installer");

        // Both snapshots come after the folder is laid out, since the deletions and writes above
        // change it themselves.
        const auto before = releaseFiles();
        const auto changedBefore = changeTime (downloads);
        const auto r = publishSigned ("mac", "0.2.0", image, c.key);
        EXPECT_TRUE (r.exited);
        EXPECT_EQ (r.exitCode, 1);
        // The whole error output is compared, line end included, so a second message would fail
        // the test too.
        EXPECT_EQ (r.errorOutput, c.sentence + "\n");
        EXPECT_EQ (releaseFiles(), before);
        EXPECT_EQ (changeTime (downloads), changedBefore) << "nothing was even copied in and taken out again";
    }
}

TEST_F (PublishSigned, AMetadataWriteThatFailsPutsTheReleaseBack)
{
    if (! platform::runProcess ({ "strace", "-V" }).succeeded())
        GTEST_SKIP() << "strace makes the write of the metadata fail";

    ASSERT_TRUE (publishSigned ("mac", "0.1.0", macImage ("old.dmg")).succeeded());
    const auto before = releaseFiles();
    const auto path = document ("mac").getFullPathName();
    const auto image = work / "new.dmg";
    // Differs from the old image in size as well as in bytes, so putting back the wrong one would
    // show in the digests.
    test::writeNoise (image, 60000, 9);

    struct Case { const char* label; const char* version; };
    // A new version adds a file that has to be taken away again; the same version overwrites one
    // that has to be restored.
    const Case cases[] = {
        { "a new version", "0.2.0" },
        { "the same version again, another image", "0.1.0" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);

        // Only the rename that puts the metadata in place fails, as on a disk
        // gone bad: the fourth, after those of the copy (into its part file,
        // then into place) and of the manifest. The sentence tells that it hit.
        // The sanitizers' leak check cannot run under ptrace.
        const auto sanitizerOptions = juce::SystemStats::getEnvironmentVariable ("ASAN_OPTIONS", {});
        // Options already set are kept and the new one is appended after a colon; with none set,
        // it stands alone. The trace goes to /dev/null because strace would otherwise write it to
        // the error output, which is compared word for word below.
        juce::StringArray args { "env", "ASAN_OPTIONS=" + sanitizerOptions + (sanitizerOptions.isEmpty() ? "" : ":") + "detect_leaks=0",
                                 "strace", "-qq", "-o", "/dev/null", "-e", "trace=rename", "-e", "inject=rename:error=EIO:when=4" };
        // Whatever follows strace's own options is the command it runs, so the publishing command
        // and its key come last.
        args.addArray (command (releases, "mac", c.version, image));
        args.add (signingKey.getFullPathName());

        const auto r = platform::runProcess (args);
        EXPECT_EQ (r.exitCode, 1) << r.output;
        EXPECT_EQ (r.errorOutput, "Couldn't write " + path + ".\n");
        // This holds for the second case too, as the first one has to leave the folder just as it
        // found it.
        EXPECT_EQ (releaseFiles(), before) << "the image, manifest and metadata before, and nothing else";
        // Equal digests show that the old metadata is back; this shows that it still passes as
        // signed under the key document.
        EXPECT_TRUE (metadata ("mac").accepted());
    }
}
