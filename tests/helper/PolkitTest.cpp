#include "catalog/Product.h"
#include "platform/Subprocess.h"
#include "support/AppRunner.h"
#include "support/Namespace.h"
#include "install/ArchiveSignature.h"
#include "install/Sha256.h"
#include "support/CraftedZip.h"
#include "support/UpdateKey.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <map>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

// The helper's polkit actions, asked of a real polkitd: scripts/with-polkit.sh
// starts a system bus and polkitd that only its command sees, with our policy
// (written from the package's template for the built helper) and a rules file
// that lets one unprivileged user through for our actions alone. pkexec is
// always started by an unprivileged user, with a temporary folder over
// /usr/local/lib.
namespace
{
const juce::String bundle = "Velvet Drift.vst3", productId = "velvet-drift";

// The user the rules let through, and another one they leave to the actions' defaults.
const juce::String testUser = "nobody", otherUser = "daemon";

// The actions an answer may be kept for: the rules let the test user through
// them, as a kept answer would. The others are asked for every time, which no
// agent answers here.
const juce::StringArray keptActions { "com.rezevira.zuviver.place", "com.rezevira.zuviver.remove",
                                      "com.rezevira.zuviver.replace-app" };
const juce::StringArray askedActions { "com.rezevira.zuviver.place-older", "com.rezevira.zuviver.place-unsigned",
                                       "com.rezevira.zuviver.replace-app-unsigned" };

// An installer archive of the product, and the words that place it signed as `version`.
juce::File archiveIn (const juce::File& folder, const std::string& marker)
{
    return test::makeCraftedZip (folder.getChildFile (juce::String (marker) + ".zip"), test::bundleEntries (bundle.toStdString(), marker));
}

juce::StringArray placing (const juce::String& helper, const juce::File& zip, const juce::String& version, const juce::String& verb = "place")
{
    return { helper, verb, productId, version, juce::String (zip.getSize()),
             ArchiveSignature::sign (test::signingKey().loadFileAsString(), productId, version, "linux", sha256OfFile (zip)),
             test::keysWord() };
}

juce::String missingTool()
{
    for (const char* tool : { "/usr/bin/dbus-daemon", "/usr/lib/polkit-1/polkitd", "/usr/bin/pkexec", "/usr/bin/pkaction", "/usr/bin/setpriv" })
        if (! juce::File (tool).existsAsFile())
            return tool;

    return {};
}

// The helper's path with every link resolved, as pkexec compares it with the
// policy's program.
juce::String realPath (const juce::String& path)
{
    char resolved[PATH_MAX];
    return ::realpath (path.toRawUTF8(), resolved) != nullptr ? juce::String (resolved) : path;
}

// setpriv's words that make a process the account's user, or none when there is no such account.
juce::StringArray becomeUser (const juce::String& name)
{
    const auto* account = ::getpwnam (name.toRawUTF8());
    if (account == nullptr)
        return {};

    return { "setpriv", "--reuid=" + juce::String (account->pw_uid), "--regid=" + juce::String (account->pw_gid), "--clear-groups" };
}

// "  key: value" lines of `pkaction --verbose`; each annotation under its own key.
std::map<juce::String, juce::String> fieldsOf (const juce::String& output)
{
    std::map<juce::String, juce::String> fields;
    for (const auto& line : juce::StringArray::fromLines (output))
    {
        const auto key = line.upToFirstOccurrenceOf (":", false, false).trim();
        const auto value = line.fromFirstOccurrenceOf (":", false, false).trim();

        if (key == "annotation")
            fields[value.upToFirstOccurrenceOf (" -> ", false, false)] = value.fromFirstOccurrenceOf (" -> ", false, false);
        else if (line.startsWith ("  "))
            fields[key] = value;
    }
    return fields;
}

struct Polkit : ::testing::Test
{
    test::TempFolder root { "zav-polkit" };
    juce::File policy = root / "com.rezevira.zuviver.policy";
    juce::File rules = root / "50-zav-test-user.rules";
    juce::File systemLib = root / "usr-local-lib";
    juce::File folder = systemLib.getChildFile ("vst3");
    juce::String helper = realPath (ZAV_HELPER_PATH);
    juce::StringArray asTestUser = becomeUser (testUser);

    void SetUp() override
    {
        if (! test::canUseMountNamespace())
            GTEST_SKIP() << "needs root and a private mount namespace (unshare --mount), so that the system bus "
                            "and polkit's folders can be the test's own";

        if (const auto tool = missingTool(); tool.isNotEmpty())
            GTEST_SKIP() << tool << " is not installed (packages dbus-daemon, polkitd, pkexec, util-linux)";

        if (asTestUser.isEmpty())
            GTEST_SKIP() << "there is no user " << testUser << " to ask polkit as";

        const auto text = juce::File (ZAV_POLICY_TEMPLATE).loadFileAsString()
                              .replace ("@ZAV_HELPER_PATH@", helper)
                              .replace ("@ZAV_SYSTEM_PLUGIN_FOLDER@", "/usr/local/lib/vst3");
        ASSERT_TRUE (text.contains ("<policyconfig>"));
        ASSERT_FALSE (text.contains ("@")) << "a placeholder of the template is left: " << text;
        test::writeFile (policy, text);

        test::writeFile (rules, "// The test user may use the helper's actions that keep an answer, is asked for the others, and gets nothing else.\n"
                                "polkit.addRule (function (action, subject) {\n"
                                "    if (subject.user != \"" + testUser + "\")\n"
                                "        return polkit.Result.NOT_HANDLED;\n"
                                "    var kept = [\"" + keptActions.joinIntoString ("\", \"") + "\"];\n"
                                "    var asked = [\"" + askedActions.joinIntoString ("\", \"") + "\"];\n"
                                "    return kept.indexOf (action.id) >= 0 ? polkit.Result.YES\n"
                                "         : asked.indexOf (action.id) >= 0 ? polkit.Result.AUTH_ADMIN : polkit.Result.NO;\n"
                                "});\n");

        ASSERT_TRUE (folder.createDirectory());
        ::chmod (systemLib.getFullPathName().toRawUTF8(), 0755);
        ::chmod (folder.getFullPathName().toRawUTF8(), 0755);
    }

    // `command` as root beside the test's own polkit.
    platform::ProcessResult withPolkit (const juce::StringArray& command) const
    {
        juce::StringArray args { ZAV_WITH_POLKIT, "--policy", policy.getFullPathName(), "--rules", rules.getFullPathName(), "--" };
        args.addArray (command);
        return platform::runProcess (args, { false, 60000 });
    }

    // pkexec with `words`, started by a shell of the user `as` (pkexec asks
    // polkit about its caller), `input` its standard input, with the test's
    // folder over /usr/local/lib.
    platform::ProcessResult pkexecAs (const juce::StringArray& as, const juce::StringArray& words,
                                      const juce::File& input = juce::File ("/dev/null")) const
    {
        const juce::String script = "mount --bind \"$0\" /usr/local/lib && exec " + as.joinIntoString (" ")
                                    + " /bin/sh -c '/usr/bin/pkexec \"$@\"; exit $?' asker \"$@\" < '" + input.getFullPathName() + "'";
        juce::StringArray command { "/bin/sh", "-c", script, systemLib.getFullPathName() };
        command.addArray (words);
        return withPolkit (command);
    }

    platform::ProcessResult pkexecAsUser (const juce::StringArray& words, const juce::File& input = juce::File ("/dev/null")) const
    {
        return pkexecAs (asTestUser, words, input);
    }

    juce::File placed() const { return folder.getChildFile (bundle); }

    // The application's command line run by the user `name`, beside the test's
    // polkit and with the test's folder over /usr/local/lib: a copy of the test
    // build with a copy of the helper beside it, at a path that no action of
    // ours names, so that pkexec asks under polkit's generic action.
    platform::ProcessResult appAs (const juce::String& name, const juce::StringArray& args) const
    {
        const auto* account = ::getpwnam (name.toRawUTF8());
        const auto app = root / "app";
        const auto home = root / ("home-" + name);

        EXPECT_TRUE (app.createDirectory());
        EXPECT_TRUE (test::appBinary().copyFileTo (app.getChildFile ("zuviver")));
        EXPECT_TRUE (juce::File (ZAV_HELPER_PATH).copyFileTo (app.getChildFile ("zuviver-helper")));

        test::AppRun run;
        run.binary = app.getChildFile ("zuviver");
        run.environment = test::AppRun::ownUser (home, home);
        EXPECT_EQ (::chown (home.getFullPathName().toRawUTF8(), account->pw_uid, account->pw_gid), 0);

        for (const auto& f : { root.path(), app, run.binary, app.getChildFile ("zuviver-helper") })
            ::chmod (f.getFullPathName().toRawUTF8(), 0755);

        run.prefix = { ZAV_WITH_POLKIT, "--policy", policy.getFullPathName(), "--rules", rules.getFullPathName(), "--",
                       "/bin/sh", "-c", "mount --bind \"$0\" /usr/local/lib && exec \"$@\"", systemLib.getFullPathName() };
        run.prefix.addArray (becomeUser (name));
        return run.run (args);
    }
};

struct ActionCase
{
    const char* verb;
    const char* message;
    const char* authorisation;
};
}

TEST_F (Polkit, EachVerbsActionShowsOurMessageAndTheHelper)
{
    // An answer is kept only for an active session, and only for what the helper checks is the maker's.
    const ActionCase cases[] {
        { "place", "REZ EVIRA Zuviver needs your password to install plug-ins in /usr/local/lib/vst3.", "auth_admin_keep" },
        { "place-older", "REZ EVIRA Zuviver needs your password to install an older version of a plug-in in /usr/local/lib/vst3.", "auth_admin" },
        { "place-unsigned", "REZ EVIRA Zuviver needs your password to install a plug-in that REZ EVIRA has not signed.", "auth_admin" },
        { "remove", "REZ EVIRA Zuviver needs your password to remove plug-ins from /usr/local/lib/vst3.", "auth_admin_keep" },
        { "replace-app", "REZ EVIRA Zuviver needs your password to update itself.", "auth_admin_keep" },
        { "replace-app-unsigned", "REZ EVIRA Zuviver needs your password to update itself with an update that REZ EVIRA has not signed.", "auth_admin" },
    };

    for (const auto& c : cases)
    {
        const auto id = "com.rezevira.zuviver." + juce::String (c.verb);
        const auto r = withPolkit ({ "/usr/bin/pkaction", "--verbose", "--action-id", id });
        ASSERT_TRUE (r.succeeded()) << c.verb << ": " << r.output << r.errorOutput;
        EXPECT_TRUE (r.output.startsWith (id + ":\n")) << r.output;

        auto fields = fieldsOf (r.output);
        EXPECT_EQ (fields["message"], c.message) << r.output;
        EXPECT_EQ (fields["org.freedesktop.policykit.exec.path"], helper) << r.output;
        EXPECT_EQ (fields["org.freedesktop.policykit.exec.argv1"], c.verb) << r.output;
        EXPECT_EQ (fields["implicit active"], c.authorisation) << c.verb;
        for (const char* who : { "implicit any", "implicit inactive" })
            EXPECT_EQ (fields[who], "auth_admin") << c.verb << ", " << who;
    }
}

TEST_F (Polkit, TheUserPlacesAndRemovesThroughPkexecUnderOurActions)
{
    const auto zip = archiveIn (root.path(), "v1");
    const auto placement = pkexecAsUser (placing (helper, zip, "1.0.0"), zip);
    ASSERT_TRUE (placement.succeeded()) << placement.output << placement.errorOutput;
    EXPECT_EQ (placed().getChildFile ("Contents/marker.txt").loadFileAsString(), "v1");

    struct stat info {};
    ASSERT_EQ (::lstat (placed().getFullPathName().toRawUTF8(), &info), 0);
    EXPECT_EQ (info.st_uid, 0u) << "the helper ran as root";

    const auto removing = pkexecAsUser ({ helper, "remove", productId });
    EXPECT_TRUE (removing.succeeded()) << removing.output << removing.errorOutput;
    EXPECT_EQ (removing.output, "");
    EXPECT_FALSE (placed().exists());
}

TEST_F (Polkit, AnythingButOurActionsIsRefusedBeforeItRuns)
{
    const auto copy = root / "elsewhere/zuviver-helper";
    ASSERT_TRUE (copy.getParentDirectory().createDirectory());
    ASSERT_TRUE (juce::File (helper).copyFileTo (copy));
    ::chmod (copy.getFullPathName().toRawUTF8(), 0755);

    const auto zip = archiveIn (root.path(), "v1");
    ASSERT_TRUE (pkexecAsUser (placing (helper, zip, "1.0.0"), zip).succeeded());

    const std::pair<const char*, juce::StringArray> cases[] {
        { "a shell", { "/bin/sh", "-c", "id -u" } },
        { "a program", { "/bin/true" } },
        { "the helper elsewhere", { copy.getFullPathName(), "remove", productId } },
        { "a verb without an action", { helper, "frobnicate", productId } },
        { "no verb", { helper } },
    };

    for (const auto& [label, words] : cases)
    {
        const auto r = pkexecAsUser (words);
        EXPECT_TRUE (r.exited && r.exitCode == 127) << label << ": " << r.exitCode << " " << r.output << r.errorOutput;
        EXPECT_TRUE (r.errorOutput.startsWith ("Error executing command as another user: Not authorized")) << label << ": " << r.errorOutput;
        EXPECT_EQ (r.output, "") << label << ": nothing ran";
        EXPECT_TRUE (placed().exists()) << label;
    }
}

TEST_F (Polkit, AnotherUserIsAskedForTheAdministratorsPassword)
{
    const auto asOther = becomeUser (otherUser);
    if (asOther.isEmpty())
        GTEST_SKIP() << "there is no user " << otherUser << " to ask polkit as";

    const auto zip = archiveIn (root.path(), "v1");
    ASSERT_TRUE (pkexecAsUser (placing (helper, zip, "1.0.0"), zip).succeeded());

    // With no agent to ask through, pkexec gives up at the question.
    const auto r = pkexecAs (asOther, { helper, "remove", productId });
    EXPECT_TRUE (r.exited && r.exitCode == 127) << r.exitCode << " " << r.output << r.errorOutput;
    EXPECT_TRUE (r.errorOutput.contains ("authentication agent")) << r.errorOutput;
    EXPECT_EQ (r.output, "");
    EXPECT_TRUE (placed().exists());
}

// pkexec ends with 127 both when nobody could be asked for the password and
// when the user was refused; the application tells the two apart by asking
// polkit, so the first says why no prompt appeared.
TEST_F (Polkit, WithoutAnAgentTheAppSaysNoPasswordPromptCouldBeShown)
{
    if (becomeUser (otherUser).isEmpty())
        GTEST_SKIP() << "there is no user " << otherUser << " to ask polkit as";

    const auto r = appAs (otherUser, { "--remove", products().getReference (0).name });
    EXPECT_EQ (r.output, "FAILED Couldn't get administrator permission: no password prompt could be shown, because no polkit "
                         "authentication agent is running in this session.\n") << r.errorOutput;
    EXPECT_EQ (r.exitCode, 1);
}

TEST_F (Polkit, ARefusedUserIsToldPermissionWasNotGiven)
{
    const auto r = appAs (testUser, { "--remove", products().getReference (0).name });
    EXPECT_EQ (r.output, "FAILED Couldn't get administrator permission.\n") << r.errorOutput;
    EXPECT_EQ (r.exitCode, 1);
}

// After one signed placement, whatever an answer that polkit kept would let
// through: only the maker's signed archive of no older version is placed;
// an altered one and an older one are refused by the helper, and the verbs
// asked for every time are asked again (and, with no agent here, refused).
TEST_F (Polkit, AKeptAnswerPlacesOnlyTheMakersSignedArchiveAndNothingOlder)
{
    const auto first = archiveIn (root.path(), "v1.2");
    ASSERT_TRUE (pkexecAsUser (placing (helper, first, "1.2.0"), first).succeeded());

    const auto newer = archiveIn (root.path(), "v1.3");
    const auto altered = root / "altered.zip";
    ASSERT_TRUE (newer.copyFileTo (altered));
    {
        juce::FileOutputStream out (altered);
        out.setPosition (altered.getSize() - 30);
        out.writeString ("X");
    }
    ::chmod (altered.getFullPathName().toRawUTF8(), 0644);

    const auto older = archiveIn (root.path(), "v1.1");

    struct Attempt { const char* label; juce::StringArray words; juce::File input; int status; const char* said; };
    const Attempt attempts[] {
        { "altered",        placing (helper, newer, "1.3.0"), altered, 1, "it is not signed by REZ EVIRA" },
        { "older",          placing (helper, older, "1.1.0"), older, 1, "is older than the 1.2.0" },
        { "older, asked",   placing (helper, older, "1.1.0", "place-older"), older, 127, "" },
        { "unsigned",       { helper, "place-unsigned", productId, juce::String (older.getSize()) }, older, 127, "" },
    };

    for (const auto& a : attempts)
    {
        const auto r = pkexecAsUser (a.words, a.input);
        EXPECT_TRUE (r.exited && r.exitCode == a.status) << a.label << ": " << r.exitCode << " " << r.output << r.errorOutput;
        EXPECT_TRUE (r.output.contains (a.said)) << a.label << ": " << r.output;
        EXPECT_EQ (placed().getChildFile ("Contents/marker.txt").loadFileAsString(), "v1.2") << a.label;
    }

    const auto r = pkexecAsUser (placing (helper, newer, "1.3.0"), newer);
    ASSERT_TRUE (r.succeeded()) << r.output << r.errorOutput;
    EXPECT_EQ (placed().getChildFile ("Contents/marker.txt").loadFileAsString(), "v1.3");
}
