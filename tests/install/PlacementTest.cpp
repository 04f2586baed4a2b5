/*
 * Runs Installer::placeFromZip on real archives and looks at what is on disk afterwards. The
 * fixture redirects the plug-in folders into an isolated user's tree; a test builds an archive in
 * the work folder, places it and then checks bundles, modes, links and the error text. The place
 * helper also checks that no hidden staging folder stays behind, on success as on failure. Two
 * parameterised fixtures build on it, one for archives that can't be unpacked or lack the bundle,
 * one for bundles without a fitting binary. Further tests cover leftovers of killed runs and the
 * cleanup of per-user copies.
 */
#include "install/Installed.h"
#include "install/Installer.h"
#include "platform/Locations.h"
#include "platform/TempFiles.h"
#include "support/AppendOnlyFolder.h"
#include "support/TempFolder.h"
#include "support/ZipMaker.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>

namespace
{
// Placement into a redirected folder: plain file operations, no runner.
struct Placement : ::testing::Test
{
    // Declared before the folders below, whose initialisers read user.root: members are
    // initialised in the order of their declaration.
    test::IsolatedUser user;
    test::TempFolder work { "zav-work" };
    juce::File vst3 = user.root / "plugins/VST3";
    juce::File components = user.root / "plugins/Components";
    const Product& product = products().getReference (0);   // a name with a blank

    // A skip or a failed assertion here keeps the test body from running. Just the VST3 folder is
    // set; the tests expect the other bundles in Components beside it. The blank in the name is
    // asserted because paths with blanks are part of what the tests cover.
    void SetUp() override
    {
        if (! test::haveZipTool())
            GTEST_SKIP() << "the zip tool is needed to make archives";

        user.env.set ("ZAV_VST3_DIR", vst3.getFullPathName());
        ASSERT_TRUE (product.name.containsChar (' '));
    }

    // The staging folders beside the bundles' places, and the old bundles swapped into them.
    juce::StringArray leftovers() const
    {
        // The pattern picks names that begin with a dot, directly in the two folders. A folder
        // that doesn't exist adds nothing, which is the usual case for Components.
        juce::StringArray names;
        for (const auto& folder : { vst3, components })
            for (const auto& f : folder.findChildFiles (juce::File::findFilesAndDirectories, false, ".*"))
                names.add (f.getFullPathName());
        return names;
    }

    // The leftover check doesn't stop the test, so the caller still gets the result and the error
    // text. Tests that keep a staging folder on purpose, or can't have it removed, call
    // placeFromZip themselves.
    bool place (const juce::File& zip, juce::String& error)
    {
        const bool ok = Installer::placeFromZip (zip, product, error);
        EXPECT_TRUE (leftovers().isEmpty()) << "the staging folders go on every way out: " << leftovers().joinIntoString (", ");
        return ok;
    }

    juce::File placedBundle() const { return vst3.getChildFile (product.name + ".vst3"); }
};
}

TEST_F (Placement, Vst3OnlyArchivePlacesTheBundleWithModesAndLinks)
{
    // The preset text shows that a successful placement leaves the error untouched.
    juce::String error = "before";
    ASSERT_TRUE (place (test::makeInstaller (work.path(), product.name, false), error)) << error;
    EXPECT_EQ (error, "before");

    const auto binary = placedBundle().getChildFile (test::bundleBinary (product.name));
    EXPECT_EQ (test::binaryText (binary), "binary v1");
    // The mask 0111 picks the execute bits of owner, group and others: 0755 gives 0111, 0644 gives
    // 0.
    EXPECT_EQ (test::modeOf (binary) & 0111, 0111) << "stored executable, so restored executable";
    EXPECT_EQ (test::modeOf (placedBundle().getChildFile ("Contents/Resources/moduleinfo.json")) & 0111, 0)
        << "stored without execute bits, so none invented";

    const auto link = placedBundle().getChildFile ("Contents/current");
    EXPECT_TRUE (link.isSymbolicLink());
    // A relative target is resolved from the link's own place, so it must name the folder in the
    // placed bundle. A link still pointing into the unpacking folder would fail here.
    EXPECT_EQ (link.getLinkedTarget(), placedBundle().getChildFile ("Contents/x86_64-linux"));

    EXPECT_FALSE (components.exists());
    EXPECT_FALSE (vst3.getChildFile ("README.txt").exists()) << "other entries are not placed";
    // A bundle without a record reads as "?", while the removal tests expect an empty text once
    // bundle and record are both gone.
    EXPECT_EQ (Installed::version (product.id), "?") << "placement records no version";
}

TEST_F (Placement, Vst3AndAuArchivePlacesBoth)
{
    juce::String error;
    ASSERT_TRUE (place (test::makeInstaller (work.path(), product.name, true), error)) << error;

    EXPECT_TRUE (placedBundle().isDirectory());
    const auto au = components.getChildFile (product.name + ".component");
    EXPECT_TRUE (au.getChildFile (test::bundleBinary (product.name)).existsAsFile());
    EXPECT_EQ (test::modeOf (au.getChildFile (test::bundleBinary (product.name))) & 0111, 0111);
}

TEST_F (Placement, ReinstallReplacesTheOldBundleWhole)
{
    juce::String error;
    ASSERT_TRUE (place (test::makeInstaller (work.path(), product.name, true, "v1"), error)) << error;
    // These markers are in neither archive. Copying v2 over v1 would keep them, so their absence
    // shows that the bundles were swapped whole.
    test::writeFile (placedBundle().getChildFile ("Contents/old-only.txt"), "stale");
    test::writeFile (components.getChildFile (product.name + ".component/Contents/old-only.txt"), "stale");

    ASSERT_TRUE (place (test::makeInstaller (work.path(), product.name, true, "v2"), error)) << error;

    EXPECT_EQ (test::binaryText (placedBundle().getChildFile (test::bundleBinary (product.name))), "binary v2");
    EXPECT_FALSE (placedBundle().getChildFile ("Contents/old-only.txt").exists());
    EXPECT_FALSE (components.getChildFile (product.name + ".component/Contents/old-only.txt").exists());
}

// A plug-in folder the system guards (write access there, but no change
// allowed) is named as such, not taken for a plug-in in use; the old bundle stays.
TEST_F (Placement, AFolderTheSystemGuardsIsNamedAndTheOldBundleStays)
{
    juce::String error;
    ASSERT_TRUE (place (test::makeInstaller (work.path(), product.name, false, "v1"), error)) << error;

    // Set after the first placement, which needs a folder it can change freely. The guard must
    // live until the last check, as it is what makes the second placement fail.
    const test::AppendOnlyFolder guard (vst3);
    if (! guard.isSet())
        GTEST_SKIP() << "this file system has no append-only folders";

    // An append-only folder takes new entries but lets none be renamed or removed, so a staging
    // folder made there could not be cleared. The place helper would report that as a leftover,
    // hence the direct call.
    EXPECT_FALSE (Installer::placeFromZip (test::makeInstaller (work.path(), product.name, false, "v2"), product, error));
    EXPECT_EQ (error, "The system didn't let REZ EVIRA Zuviver change " + vst3.getFullPathName() + ".");
    EXPECT_EQ (test::binaryText (placedBundle().getChildFile (test::bundleBinary (product.name))), "binary v1");
}

TEST_F (Placement, LeftoverStagingFolderNeverReachesThePlugInFolder)
{
    // The name follows the staging pattern: a dot, the bundle's name, ".zav-new-" and 16 hex
    // digits. It holds a bundle of the right name, so a run that took up this folder again would
    // carry stale.txt into the plug-in folder.
    test::writeFile (vst3.getChildFile ("." + product.name + ".vst3.zav-new-0123456789abcdef/" + product.name + ".vst3/Contents/stale.txt"),
                     "from an interrupted run");

    juce::String error;
    ASSERT_TRUE (place (test::makeInstaller (work.path(), product.name, false), error)) << error;
    EXPECT_FALSE (placedBundle().getChildFile ("Contents/stale.txt").exists());
}

// Another run, of another user or with a lock of its own, may be filling its
// staging folder beside the same bundle: only a killed run's leftover goes.
TEST_F (Placement, LeftoverStagingFoldersGoButNotOneARunningPlacementClaims)
{
    const auto leftover = vst3.getChildFile ("." + product.name + ".vst3.zav-new-0123456789abcdef");
    test::writeFile (leftover.getChildFile ("stale.txt"), "from a killed run");
    // Same folder and same prefix as the leftover, so the name can't tell the two apart; what
    // differs is the claim held by this object until the test ends.
    const platform::ClaimedFolder running (vst3, "." + product.name + ".vst3.zav-new-");
    ASSERT_TRUE (running.isValid());
    test::writeFile (running.getFile().getChildFile ("partly-unpacked.txt"), "being written");

    juce::String error;
    // Called directly because the claimed folder is hidden too, and the place helper would count
    // it as a leftover.
    ASSERT_TRUE (Installer::placeFromZip (test::makeInstaller (work.path(), product.name, false), product, error)) << error;
    EXPECT_FALSE (leftover.exists());
    EXPECT_EQ (running.getFile().getChildFile ("partly-unpacked.txt").loadFileAsString(), "being written");
    EXPECT_EQ (test::modeOf (running.getFile()), 0700) << "no other user may open it, nor claim it";
}

TEST_F (Placement, UnpackingFoldersOfKilledRunsAreCleared)
{
    // The folder belongs to the product at index 2 while index 0 is placed, so the clearing must
    // reach beyond the product's own unpacking folder.
    const auto other = platform::privateTempFolder().getChildFile ("ZAD-Azazozu-" + products().getReference (2).id);
    test::writeFile (other.getChildFile ("big.bin"), "left by a killed run");

    juce::String error;
    ASSERT_TRUE (place (test::makeInstaller (work.path(), product.name, false), error)) << error;
    EXPECT_FALSE (other.exists());
}

TEST_F (Placement, PrivateTemporaryFolderIsTheUsersAlone)
{
    const auto folder = platform::privateTempFolder();
    ASSERT_NE (folder, juce::File());
    // The cache folder is the isolated user's, so the leftovers that other tests plant here stay
    // out of the real user's cache.
    EXPECT_TRUE (folder.isAChildOf (user.cache));
    EXPECT_EQ (test::modeOf (folder), 0700);
}

namespace
{
struct BadArchive
{
    const char* label;
    friend void PrintTo (const BadArchive& c, std::ostream* os) { *os << c.label; }
    // The cases are built before a fixture exists, so the work folder and the product name come in
    // as arguments once the test runs.
    std::function<juce::File (const juce::File& work, const juce::String& name)> make;
    const char* message;
};

// WithParamInterface adds just the parameter. TestWithParam would bring in a second
// ::testing::Test base beside the one from Placement.
class BadArchives : public Placement, public ::testing::WithParamInterface<BadArchive> {};

// A file whose name is the given bytes, as they are, under the folder.
void writeRawName (const juce::File& folder, const juce::String& relativeLatin1)
{
    // Keeps the low byte of each character, so U+00E9 becomes the single byte e9, which is not
    // valid UTF-8 before a dot. Characters above U+00FF would be mangled, so the whole relative
    // path has to be Latin-1.
    std::string name;
    for (auto c : relativeLatin1)
        name += (char) c;

    // A plain stream takes the bytes as they are, where juce::File would write the name as UTF-8.
    // It creates no folders, so the bundle has to be made first.
    std::ofstream (folder.getFullPathName().toStdString() + "/" + name) << "raw name";
}
}

TEST_P (BadArchives, FailWithTheirSentenceAndTouchNothing)
{
    // An installed bundle has to be there beforehand, or "touches nothing" could not be told from
    // "places nothing".
    test::makeBundle (placedBundle(), "installed");

    juce::String error;
    EXPECT_FALSE (place (GetParam().make (work.path(), product.name), error));
    EXPECT_EQ (error, GetParam().message);
    EXPECT_EQ (test::binaryText (placedBundle().getChildFile (test::bundleBinary (product.name))), "binary installed");
    EXPECT_FALSE (components.exists());
}

// The two sentences mark two stages. "Incomplete" is for a file that is no archive or has no VST3
// bundle at its top level; "Couldn't unpack" is for an archive with an entry name that is refused.
INSTANTIATE_TEST_SUITE_P (Cases, BadArchives, ::testing::Values (
    BadArchive { "not_a_zip", [] (const juce::File& work, const juce::String&)
        {
            const auto f = work.getChildFile ("not-a-zip.zip");
            test::writeFile (f, "This is a text file, not an archive.");
            return f;
        }, "The installer package is incomplete." },
    BadArchive { "empty_file", [] (const juce::File& work, const juce::String&)
        {
            const auto f = work.getChildFile ("empty.zip");
            f.create();
            return f;
        }, "The installer package is incomplete." },
    BadArchive { "bundle_in_subfolder", [] (const juce::File& work, const juce::String& name)
        {
            const auto content = work.getChildFile ("content");
            // The bundle is whole but one level too deep, at name/name.vst3, and is not searched
            // for there.
            test::makeBundle (content.getChildFile (name + "/" + name + ".vst3"));
            const auto f = work.getChildFile ("nested.zip");
            test::zipFolder (content, f);
            return f;
        }, "The installer package is incomplete." },
    BadArchive { "au_only", [] (const juce::File& work, const juce::String& name)
        {
            const auto content = work.getChildFile ("content");
            // The AU bundle alone is not enough: an archive must bring the VST3 bundle, while the
            // AU may be absent.
            test::makeBundle (content.getChildFile (name + ".component"));
            const auto f = work.getChildFile ("au-only.zip");
            test::zipFolder (content, f);
            return f;
        }, "The installer package is incomplete." },
    BadArchive { "name_not_utf8", [] (const juce::File& work, const juce::String& name)
        {
            // As a tool writing names in a legacy code page stores them.
            return test::zipOf (work, [&] (const juce::File& content)
            {
                // The bundle itself is complete, so the added file name is the one reason to fail.
                test::makeBundle (content.getChildFile (name + ".vst3"));
                writeRawName (content, name + ".vst3/Contents/caf\xe9.txt");
            });
        }, "Couldn't unpack the installer." },
    BadArchive { "name_with_control_character", [] (const juce::File& work, const juce::String& name)
        {
            return test::zipOf (work, [&] (const juce::File& content)
            {
                test::makeBundle (content.getChildFile (name + ".vst3"));
                writeRawName (content, name + ".vst3/Contents/line\nbreak.txt");
            });
        }, "Couldn't unpack the installer." },
    BadArchive { "dot_dot_that_stays_inside", [] (const juce::File& work, const juce::String& name)
        {
            const auto payload = work.getChildFile ("payload.txt");
            test::writeFile (payload, "inside after all");
            // The path resolves to Contents/ok.txt, inside the bundle, and is still refused: a
            // ".." part counts by itself, not by where it leads.
            return test::zipWithNames (work.getChildFile ("dot-dot.zip"), { { payload, name + ".vst3/Contents/../Contents/ok.txt" } });
        }, "Couldn't unpack the installer." },
    BadArchive { "absolute_name", [] (const juce::File& work, const juce::String& name)
        {
            const auto payload = work.getChildFile ("payload.txt");
            test::writeFile (payload, "absolute");
            // The first entry is a proper one. A single bad name refuses the whole archive,
            // whatever comes before it.
            return test::zipWithNames (work.getChildFile ("absolute.zip"),
                                       { { payload, name + ".vst3/Contents/ok.txt" }, { payload, "/tmp/zav-absolute-entry.txt" } });
        }, "Couldn't unpack the installer." },
    BadArchive { "entry_escapes_the_folder", [] (const juce::File& work, const juce::String& name)
        {
            // The zip tool will not store "../", JUCE's archive writer will.
            const auto payload = work.getChildFile ("payload.txt");
            test::writeFile (payload, "escaped");
            return test::zipWithNames (work.getChildFile ("escape.zip"),
                                       { { payload, name + ".vst3/Contents/ok.txt" }, { payload, "../../escaped.txt" } });
        }, "Couldn't unpack the installer." }),
    [] (const auto& p) { return std::string (p.param.label); });

TEST_F (Placement, UnsafeBundlesAreRefusedAndTouchNothing)
{
    test::makeBundle (placedBundle(), "installed");

    // One installed bundle serves the whole loop, so it must come through each refusal unchanged
    // for the next round to start from the same state.
    for (const auto& [label, zip] : test::unsafeInstallers (work.path(), product.name))
    {
        juce::String error;
        EXPECT_FALSE (place (zip, error)) << label;
        EXPECT_EQ (error, "The installer package is unsafe: its plug-in must be a folder whose links stay inside it.") << label;
        EXPECT_EQ (test::binaryText (placedBundle().getChildFile (test::bundleBinary (product.name))), "binary installed") << label;
        EXPECT_FALSE (placedBundle().isSymbolicLink()) << label;
        // The pattern takes in names with and without a dot, so this also finds a copy that the
        // leftover check would miss. Links are not followed, and the one entry expected is the
        // installed bundle.
        EXPECT_EQ (vst3.findChildFiles (juce::File::findFilesAndDirectories, false, "*", juce::File::FollowSymlinks::no).size(), 1)
            << label << ": no staging copy is left beside the bundle";
    }
}

TEST_F (Placement, EntryBelowALinkOfTheArchiveTouchesNothingOutside)
{
    // The archive makes a link to the user's files, then names a file through it.
    const auto victim = work / "victim/installed.json";
    test::writeFile (victim, "keep");
    const auto link = work / "link-source/out";
    // The link's folder has to exist before the link can be made in it.
    link.getParentDirectory().createDirectory();
    ASSERT_TRUE (victim.getParentDirectory().createSymbolicLink (link, true));

    const auto payload = work / "payload.txt";
    test::writeFile (payload, "{}");
    // The order matters: once "out" is unpacked as a link to the victim's folder, the third
    // entry's path leads to victim/installed.json, and writing it would replace "keep" with "{}".
    const auto zip = test::zipWithNames (work / "through-link.zip", {
        { payload, product.name + ".vst3/Contents/ok.txt" },
        { link,    product.name + ".vst3/Contents/out" },
        { payload, product.name + ".vst3/Contents/out/installed.json" } });

    juce::String error;
    EXPECT_FALSE (place (zip, error));
    EXPECT_EQ (error, "Couldn't unpack the installer.");
    EXPECT_EQ (victim.loadFileAsString(), "keep");
}

TEST_F (Placement, LeftoverDownloadsAreClearedButNotThoseOfARunningJob)
{
    const auto temp = platform::privateTempFolder();
    const auto leftover = temp.getChildFile ("download_temp0123abcd.zip");
    test::writeFile (leftover, "from a killed process");
    // The claimed file shares the prefix, the ending and the folder with the leftover. It stays
    // claimed during the placement because the object lives to the end of the test.
    const platform::ClaimedFile running (temp, "download_temp", ".zip");
    ASSERT_TRUE (running.isValid());

    juce::String error;
    ASSERT_TRUE (place (test::makeInstaller (work.path(), product.name, false), error)) << error;

    EXPECT_FALSE (leftover.exists());
    EXPECT_TRUE (running.getFile().existsAsFile());
}

TEST_F (Placement, EscapingEntryLandsNowhere)
{
    const auto payload = work / "payload.txt";
    test::writeFile (payload, "escaped");
    // Unpacking folders lie directly in the private temporary folder, as the test on killed runs
    // shows, so one step up from there would put the file where the last check looks.
    const auto zip = test::zipWithNames (work / "escape.zip", { { payload, "../escaped-" + product.id + ".txt" } });

    juce::String error;
    EXPECT_FALSE (place (zip, error));
    EXPECT_FALSE (platform::privateTempFolder().getChildFile ("escaped-" + product.id + ".txt").exists());
}

TEST_F (Placement, LegacyCleanupDeletesOnlyInsideTheUsersOwnFolder)
{
    const auto own = user.home.getChildFile (".vst3/" + product.name + ".vst3");
    test::makeBundle (own, "legacy");
    legacyCleanup (product);
    EXPECT_FALSE (own.exists());

    // The per-user folder swapped for a link into another user's files.
    const auto elsewhere = user.root / "someone-else";
    const auto theirs = elsewhere.getChildFile (product.name + ".vst3");
    test::makeBundle (theirs, "theirs");
    // The real folder has to go first, as createSymbolicLink replaces an existing link but not a
    // folder.
    ASSERT_TRUE (user.home.getChildFile (".vst3").deleteRecursively());
    ASSERT_TRUE (elsewhere.createSymbolicLink (user.home.getChildFile (".vst3"), true));

    // The path is the same as in the first call but now leads through the link to the other user's
    // bundle. A cleanup that looked at the path alone would delete it.
    legacyCleanup (product);
    EXPECT_TRUE (theirs.getChildFile (test::bundleBinary (product.name)).existsAsFile());
}

namespace
{
struct NoVersionCase
{
    const char* label;
    friend void PrintTo (const NoVersionCase& c, std::ostream* os) { *os << c.label; }
    // Adds the binaries of the case, if it has some, to a bundle that is otherwise ready. The work
    // folder is there for cases that need to build a file first.
    std::function<void (const juce::File& bundle, const juce::File& work)> fill;
};

class RefusedBeforePlacing : public Placement, public ::testing::WithParamInterface<NoVersionCase> {};
}

TEST_P (RefusedBeforePlacing, WhenTheBundleHasNoBinaryForThisComputer)
{
    const auto zip = test::zipOf (work.path(), [&] (const juce::File& content)
    {
        const auto bundle = content.getChildFile (product.name + ".vst3");
        // This file makes sure the bundle exists even when the case adds nothing. Otherwise the
        // archive would be refused as incomplete and the binary check would not be reached.
        test::writeFile (bundle.getChildFile ("Contents/Resources/moduleinfo.json"), "{}");
        GetParam().fill (bundle, work.path());
    });

    juce::String error;
    EXPECT_FALSE (place (zip, error));
    EXPECT_EQ (error, "This plug-in has no version for this computer.");
    EXPECT_FALSE (placedBundle().exists()) << "nothing is placed";
}

INSTANTIATE_TEST_SUITE_P (Cases, RefusedBeforePlacing, ::testing::Values (
    NoVersionCase { "no_binary_at_all", [] (const juce::File&, const juce::File&) {} },
    NoVersionCase { "binary_only_in_another_machines_folder", [] (const juce::File& bundle, const juce::File&)
    {
        // Picks the folder that isn't this machine's: where the usual binary path begins with
        // Contents/aarch64 it takes x86_64-linux, elsewhere aarch64-linux.
        const auto other = test::bundleBinary (bundle.getFileNameWithoutExtension()).startsWith ("Contents/aarch64") ? "x86_64-linux" : "aarch64-linux";
        test::writePluginBinary (bundle.getChildFile ("Contents/" + juce::String (other) + "/plugin.so"), test::loadingPlugin(), "v1");
    } },
    NoVersionCase { "foreign_machine_under_this_machines_folder", [] (const juce::File& bundle, const juce::File& work)
    {
        // Here the path is the right one and the binary is not, so a check of folder names alone
        // would let it through.
        test::writePluginBinary (bundle.getChildFile (test::bundleBinary (bundle.getFileNameWithoutExtension())), test::foreignPlugin (work), "v1");
    } },
    NoVersionCase { "text_under_this_machines_folder", [] (const juce::File& bundle, const juce::File&)
    {
        // Right place and executable, yet plain text: neither the path nor the mode makes it a
        // binary.
        test::writeFile (bundle.getChildFile (test::bundleBinary (bundle.getFileNameWithoutExtension())), "binary v1", 0755);
    } }),
    [] (const auto& p) { return std::string (p.param.label); });
