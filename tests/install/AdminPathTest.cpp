/*
 * Starts the built application as a child process, lets it install or remove a plug-in in folders
 * that need administrator rights, and checks its answer line, its exit code and the files left
 * behind. One fixture runs it as root with a temporary folder bound over the system one; the other
 * runs a copy as user 65534, so that rights have to be obtained and can be refused. Both keep the
 * command prefix and environment in app, which a test may change before it calls run. Later runs
 * in the same test work on the same folders, so a removal finds what the install left.
 */
#include "catalog/Product.h"
#include "install/MacAdmin.h"
#include "support/AppRunner.h"
#include "support/Namespace.h"
#include "support/TempFolder.h"
#include "support/ZipMaker.h"

#include <gtest/gtest.h>

#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

// The administrator path of the real binary, without a redirected folder. The
// system folders are never touched: the run happens in a private mount
// namespace with a temporary folder mounted over /usr/local/lib.
namespace
{
constexpr const char* systemParent = "/usr/local/lib";

struct AdminPath : ::testing::Test
{
    test::TempFolder root { "zav-admin" };
    // The space in the home folder's name would split a per-user path that reached a shell
    // unquoted.
    juce::File home = root / "home dir", config = root / "config";
    juce::File systemLib = root / "usr-local-lib";
    const Product& product = products().getReference (0);
    test::AppRun app;

    void SetUp() override
    {
        if (! test::haveZipTool())
            GTEST_SKIP() << "the zip tool is needed to make archives";

        if (! test::canUseMountNamespace())
            GTEST_SKIP() << "needs root and a private mount namespace (unshare --mount), so that "
                         << systemParent << " can be replaced by a temporary folder";

        // The bind mount needs its source to exist before the child starts.
        systemLib.createDirectory();
        app.environment = test::AppRun::ownUser (home, root.path());
        runAfter ({});
    }

    // Mounted over the system folder only inside the child's own namespace;
    // `steps` run there just before the application.
    void runAfter (const juce::String& steps)
    {
        // Here $0 is the folder to mount and $@ the application's command line. The steps go in as
        // raw shell text, so they must bring their own separator, as "umask 000;" does, and exec
        // then puts the application in the shell's place.
        const juce::String mountThenRun = "mount --bind \"$0\" " + juce::String (systemParent) + " && " + steps + " exec \"$@\"";
        app.prefix = test::inMountNamespace (mountThenRun, systemLib.getFullPathName());
    }

    // Seen from the test, outside the namespace, the files lie in the temporary folder; the
    // application sees the same ones under /usr/local/lib/vst3.
    juce::File placed() const { return systemLib.getChildFile ("vst3/" + product.name + ".vst3"); }
    juce::File legacy() const { return home.getChildFile (".vst3/" + product.name + ".vst3"); }
};
}

TEST_F (AdminPath, InstallAndRemoveThroughTheRunnerAsRoot)
{
    test::makeBundle (legacy(), "legacy");
    const auto zip = test::makeInstaller (root.path(), product.name, true);

    const auto installed = app.run ({ "--install-zip", zip.getFullPathName(), product.name });
    ASSERT_EQ (installed.output, "OK \n") << installed.errorOutput;
    EXPECT_EQ (installed.exitCode, 0);

    const auto binary = placed().getChildFile (test::bundleBinary (product.name));
    EXPECT_EQ (test::binaryText (binary), "binary v1");
    EXPECT_EQ (test::modeOf (binary) & 0111, 0111);
    EXPECT_TRUE (placed().getChildFile ("Contents/current").isSymbolicLink());

    EXPECT_FALSE (legacy().exists()) << "the per-user copy goes on the administrator path";
    // The count takes in hidden names too, so a staging folder left beside the bundle would also
    // fail it.
    EXPECT_EQ (systemLib.getChildFile ("vst3").findChildFiles (juce::File::findFilesAndDirectories, false).size(), 1)
        << "no Audio Unit bundle lands anywhere on a system without Audio Units";

    const auto removed = app.run ({ "--remove", product.name });
    EXPECT_EQ (removed.output, "OK \n") << removed.errorOutput;
    EXPECT_FALSE (placed().exists());
}

TEST_F (AdminPath, RemovalDeletesAPerUserCopyAndTheRecord)
{
    // Nothing is installed in the system folder here; removal has to succeed with only the
    // per-user copy present.
    test::makeBundle (legacy(), "legacy");
    test::writeFile (config.getChildFile ("REZ EVIRA/installed.json"), "{\"" + product.id + "\": \"1.0\", \"other\": \"2.0\"}");

    const auto removed = app.run ({ "--remove", product.name });
    EXPECT_EQ (removed.output, "OK \n") << removed.errorOutput;
    EXPECT_FALSE (legacy().exists());

    const auto state = juce::JSON::parse (config.getChildFile ("REZ EVIRA/installed.json").loadFileAsString());
    EXPECT_FALSE (state.hasProperty (juce::Identifier (product.id)));
    // A deleted or unreadable record would pass the check above, since it parses to nothing; the
    // other product's entry shows that one key was taken out and the rest kept.
    EXPECT_EQ (state["other"].toString(), "2.0");
}

TEST_F (AdminPath, ModesAreSafeWhateverTheUsersUmask)
{
    // A umask of 000 takes no bits away, so a folder made with 0777 would stay writable for
    // everyone unless its mode is set outright. The usual 022 would give 0777 & ~022 = 0755 and
    // hide the difference.
    runAfter ("umask 000;");
    const auto zip = test::makeInstaller (root.path(), product.name, false);

    const auto r = app.run ({ "--install-zip", zip.getFullPathName(), product.name });
    ASSERT_EQ (r.output, "OK \n") << r.errorOutput;

    EXPECT_EQ (test::modeOf (systemLib.getChildFile ("vst3")), 0755);
    EXPECT_EQ (test::modeOf (placed()), 0755);
    EXPECT_EQ (test::modeOf (placed().getChildFile ("Contents")), 0755);
    EXPECT_EQ (test::modeOf (placed().getChildFile (test::bundleBinary (product.name))), 0755);
    EXPECT_EQ (test::modeOf (placed().getChildFile ("Contents/Resources/moduleinfo.json")), 0644);
}

TEST_F (AdminPath, PerUserFolderLinkedElsewhereIsLeftAlone)
{
    // Another user's plug-ins, reached through a link the user put in place of the per-user folder.
    const auto theirs = root / "other-user/.vst3";
    test::makeBundle (theirs.getChildFile (product.name + ".vst3"), "theirs");
    // From here legacy() leads through this link into the other user's folder, where root's rights
    // would be enough to delete the bundle.
    ASSERT_TRUE (theirs.createSymbolicLink (home.getChildFile (".vst3"), true));

    const auto zip = test::makeInstaller (root.path(), product.name, false);
    const auto installed = app.run ({ "--install-zip", zip.getFullPathName(), product.name });
    ASSERT_EQ (installed.output, "OK \n") << installed.errorOutput;

    const auto removed = app.run ({ "--remove", product.name });
    ASSERT_EQ (removed.output, "OK \n") << removed.errorOutput;

    // The marker tells the cases apart: a deleted bundle gives no such text, and a replaced one
    // would read "binary v1".
    EXPECT_EQ (test::binaryText (theirs.getChildFile (product.name + ".vst3/" + test::bundleBinary (product.name))), "binary theirs");
}

TEST_F (AdminPath, UnsafeArchivesRunNothingAsRoot)
{
    for (const auto& [label, zip] : test::unsafeInstallers (root.path(), product.name))
    {
        const auto r = app.run ({ "--install-zip", zip.getFullPathName(), product.name });
        EXPECT_EQ (r.output, "FAILED The installer package is unsafe: its plug-in must be a folder whose links stay inside it.\n") << label;
        // A first install makes this folder, so its absence shows that nothing was placed. It is
        // not cleared between archives: if one gets through, the later ones fail here too, and the
        // first label is the one to follow.
        EXPECT_FALSE (systemLib.getChildFile ("vst3").exists()) << label << ": the root script never ran";
    }
}

TEST_F (AdminPath, TheHelpersRefusalIsTheSentenceShown)
{
    // A plain file where the VST3 folder should be.
    test::writeFile (systemLib.getChildFile ("vst3"), "in the way");
    const auto zip = test::makeInstaller (root.path(), product.name, false);

    const auto r = app.run ({ "--install-zip", zip.getFullPathName(), product.name });
    EXPECT_EQ (r.output, "FAILED The folder /usr/local/lib/vst3 is a link or no folder, so nothing was changed in it.\n");
    EXPECT_EQ (r.exitCode, 1);
    EXPECT_EQ (systemLib.getChildFile ("vst3").loadFileAsString(), "in the way");
}

namespace
{
// Another user than root, so that the runner really has to ask for rights.
struct AsAnotherUser : ::testing::Test
{
    test::TempFolder root { "zav-nobody" };
    const Product& product = products().getReference (0);
    test::AppRun app;

    void SetUp() override
    {
        if (::geteuid() != 0 || ! juce::File ("/usr/bin/setpriv").existsAsFile())
            GTEST_SKIP() << "needs root to start the application as the user nobody";

        ::chmod (root.path().getFullPathName().toRawUTF8(), 01777);

        // The build folder may lie where that user cannot go; a copy of the program can run anywhere.
        app.binary = root / "zuviver";
        ASSERT_TRUE (test::appBinary().copyFileTo (app.binary));
        ::chmod (app.binary.getFullPathName().toRawUTF8(), 0755);

        // With the privileged helper beside it, where the application looks for it.
        const auto helper = root / "zuviver-helper";
        ASSERT_TRUE (juce::File (ZAV_HELPER_PATH).copyFileTo (helper));
        ::chmod (helper.getFullPathName().toRawUTF8(), 0755);

        // Changing user and group alone would leave root's supplementary groups in force, hence
        // --clear-groups.
        app.prefix = { "setpriv", "--reuid=65534", "--regid=65534", "--clear-groups" };
        // Home is the temporary folder itself, opened to all by the 01777 above, so this user can
        // write there.
        app.environment = test::AppRun::ownUser (root.path(), root.path());
    }

    // An installer archive where that user can read it.
    juce::File readableInstaller (const juce::String& marker = "v1")
    {
        test::TempFolder work;
        const auto zip = root.path().getNonexistentChildFile ("installer", ".zip", false);
        // ASSERT_TRUE cannot stand here, since it returns without a value and this method returns
        // a file.
        EXPECT_TRUE (test::makeInstaller (work.path(), product.name, false, marker).copyFileTo (zip));
        ::chmod (zip.getFullPathName().toRawUTF8(), 0644);
        return zip;
    }
};
}

TEST_F (AsAnotherUser, SudoModeWithoutCredentialsReportsSudosComplaint)
{
    if (! juce::File ("/usr/bin/sudo").existsAsFile())
        GTEST_SKIP() << "sudo is not installed";

    app.environment.add ("ZAV_ADMIN_TEST=sudo");
    const auto r = app.run ({ "--remove", product.name });

    // The words after FAILED are sudo's own, so a sudo that phrases its complaint otherwise
    // changes this answer.
    EXPECT_EQ (r.output, "FAILED sudo: a password is required\n") << r.errorOutput;
    EXPECT_EQ (r.exitCode, 1);
}

TEST_F (AsAnotherUser, PrivilegedModeWithoutAnAuthorisationAgentIsRefused)
{
    if (! juce::File ("/usr/bin/pkexec").existsAsFile())
        GTEST_SKIP() << "pkexec is not installed";

    // No password agent can answer for nobody here, so pkexec refuses.
    const auto r = app.run ({ "--remove", product.name });

    // A different sentence from the one for exit status 126, which stands for a dialog the user
    // closed.
    EXPECT_EQ (r.output, "FAILED Couldn't get administrator permission.\n") << r.errorOutput;
    EXPECT_EQ (r.exitCode, 1);
}

TEST_F (AsAnotherUser, DismissedPasswordDialogNamesTheSystemFolder)
{
    if (! test::canUseMountNamespace() || ! juce::File ("/usr/bin/pkexec").existsAsFile())
        GTEST_SKIP() << "needs a private mount namespace to stand in for pkexec";

    // pkexec's answer to a dismissed dialog, bound over the real one in a private namespace.
    const auto script = [] (const juce::File& file, const char* text)
    {
        file.getParentDirectory().createDirectory();
        // replaceWithText would write CRLF line ends by default, and the kernel would then look
        // for an interpreter whose name ends in a carriage return.
        ASSERT_TRUE (file.replaceWithData (text, std::strlen (text)));
        ::chmod (file.getFullPathName().toRawUTF8(), 0755);
    };

    const auto dismissed = root / "pkexec-dismissed";
    script (dismissed, "#!/bin/sh\nexit 126\n");

    // One found through PATH must never be used in its place.
    const auto planted = root / "planted/pkexec";
    // It reports success, so if it ran in place of the bound one, the Cancelled answer below could
    // not come out.
    script (planted, "#!/bin/sh\nexit 0\n");
    ::chmod (planted.getParentDirectory().getFullPathName().toRawUTF8(), 0755);
    app.environment.add ("PATH=" + planted.getParentDirectory().getFullPathName() + ":/usr/bin:/bin");

    const juce::String bindThenRun = "mount --bind \"$0\" /usr/bin/pkexec && exec \"$@\"";
    auto prefix = test::inMountNamespace (bindThenRun, dismissed.getFullPathName());
    // The mount needs root, so the namespace comes first on the command line and setpriv drops the
    // rights only after it.
    prefix.addArray (app.prefix);
    app.prefix = prefix;

    const auto r = app.run ({ "--remove", product.name });
    EXPECT_EQ (r.output, "FAILED Cancelled. The administrator password is needed to install into /usr/local/lib/vst3.\n") << r.errorOutput;
    EXPECT_EQ (r.exitCode, 1);
}

TEST_F (AsAnotherUser, NoPrivilegesModeGetsTheHelpersRefusal)
{
    app.environment.add ("ZAV_ADMIN_TEST=noprivs");
    const auto zip = readableInstaller();

    // Started without privileges, the helper refuses before it reads anything.
    const auto r = app.run ({ "--install-zip", zip.getFullPathName(), product.name });
    EXPECT_EQ (r.output, "FAILED The helper must run as root; start it through pkexec.\n");
    EXPECT_EQ (r.exitCode, 1);
}

TEST_F (AsAnotherUser, DirectPathReportsABundleItCannotReplaceOrDelete)
{
    // A redirected folder of root's, with a bundle the user may not delete.
    const auto vst3 = root / "root-owned/VST3";
    test::makeBundle (vst3.getChildFile (product.name + ".vst3"), "installed");
    ::chmod ((root / "root-owned").getFullPathName().toRawUTF8(), 0755);
    // With the folder redirected, the application works there with its own rights and asks for no
    // others, so root's ownership is what stops it.
    app.environment.add ("ZAV_VST3_DIR=" + vst3.getFullPathName());

    // The marker differs from the installed one, so the last check can tell the old bundle from an
    // overwritten one.
    const auto zip = readableInstaller ("new");

    // The new bundle cannot even be staged beside the old one.
    const auto installed = app.run ({ "--install-zip", zip.getFullPathName(), product.name });
    EXPECT_EQ (installed.output, "FAILED Couldn't copy into the VST3 folder. Run REZ EVIRA Zuviver as administrator.\n");
    EXPECT_EQ (installed.exitCode, 1);

    const auto removed = app.run ({ "--remove", product.name });
    EXPECT_EQ (removed.output, "FAILED Close your DAW and try again (the plug-in is in use).\n");
    EXPECT_EQ (removed.exitCode, 1);

    EXPECT_EQ (test::binaryText (vst3.getChildFile (product.name + ".vst3/" + test::bundleBinary (product.name))), "binary installed");
}
