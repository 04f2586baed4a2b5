/*
 * Checks which paths count as an application that can be replaced, how the restart waits for the
 * old process, and how a refusal by App Management is told. The restart tests run a real shell
 * that reads a pipe: while the test holds the write end, the old process counts as running, and
 * closing it counts as its end. The shell then opens the bundle with a program from the test
 * tools, which records its arguments in the file named by ZAV_OPEN_RECORD.
 */
#include "platform/mac/BundleLocation.h"
#include "platform/posix/OwnSession.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <cerrno>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
using namespace platform::mac;

struct LocationCase
{
    const char* label;
    friend void PrintTo (const LocationCase& c, std::ostream* os) { *os << c.label; }
    const char* path;
    bool replaceable;
};

class MacLocation : public ::testing::TestWithParam<LocationCase> {};

TEST_P (MacLocation, AllowsOnlyAnAppOutsideImagesAndTranslocation)
{
    EXPECT_EQ (isReplaceablePath (GetParam().path), GetParam().replaceable);
}

// The extension counts in either case. /Volumes rules a path out only as its first folder, while
// AppTranslocation does so further inside the path.
INSTANTIATE_TEST_SUITE_P (Cases, MacLocation, ::testing::Values (
    LocationCase { "applications", "/Applications/REZ EVIRA Zuviver.app", true },
    LocationCase { "upper_case_extension", "/Users/ann/Apps/Zuviver.APP", true },
    LocationCase { "not_an_app", "/usr/local/bin/zuviver", false },
    LocationCase { "translocated", "/private/var/folders/x7/T/AppTranslocation/9F1C/d/REZ EVIRA Zuviver.app", false },
    LocationCase { "on_the_image", "/Volumes/REZ EVIRA Zuviver/REZ EVIRA Zuviver.app", false },
    LocationCase { "volumes_only_at_the_start", "/Users/ann/Volumes/Zuviver.app", true }),
    [] (const auto& p) { return std::string (p.param.label); });

Tools standIns()
{
    return { juce::File (ZAV_TEST_SOURCE_DIR "/support/mac-tools") };
}

// The restart as the application starts it: a shell in a session of its own
// reading a pipe that only the test writes to. Returns how the shell ended.
struct Restart
{
    // Goes back to -1 once closed, so that the destructor doesn't close the same number a second
    // time, when it may belong to another file.
    int writeEnd = -1;
    pid_t shell = 0;

    Restart (const juce::File& bundle, int limitSeconds)
    {
        int ends[2];
        // The write end is closed on exec so that the shell gets no copy of it. With its own copy
        // the shell would keep the pipe open itself and never see the end of its input.
        EXPECT_EQ (::pipe (ends), 0);
        ::fcntl (ends[1], F_SETFD, FD_CLOEXEC);
        writeEnd = ends[1];
        // The shell has its own copy of the read end from here on, so this process gives up the
        // one it holds.
        EXPECT_TRUE (platform::startShellInOwnSession (restartScript (limitSeconds), restartWords (standIns(), bundle), ends[0], shell));
        ::close (ends[0]);
    }

    void oldProcessEnds() { ::close (writeEnd); writeEnd = -1; }

    // Waits for the shell to end, trying again when a signal interrupts the wait. Call it once per
    // restart, since an ended child can be collected only once. The result is the exit code, or -1
    // if a signal ended the shell.
    int status()
    {
        int status = 0;
        while (::waitpid (shell, &status, 0) < 0 && errno == EINTR) {}
        return WIFEXITED (status) ? WEXITSTATUS (status) : -1;
    }

    // Also covers a test that leaves early: a shell still waiting then sees its input end.
    ~Restart()
    {
        if (writeEnd >= 0)
            ::close (writeEnd);
    }
};

// The bundle is opened as one argument, quotes and all, as a new instance, once the pipe has closed.
TEST (MacRestart, OpensTheBundleOnceTheOldProcessHasEnded)
{
    test::TempFolder folder;
    const auto bundle = folder / "Ann's \"Zuviver\".app";
    bundle.createDirectory();
    test::ScopedEnvironment env;
    // Set before the shell starts, because a child gets its environment at that moment.
    env.set ("ZAV_OPEN_RECORD", (folder / "opened").getFullPathName());

    Restart restart (bundle, 120);
    EXPECT_FALSE ((folder / "opened").exists()) << "nothing opened while the old process runs";
    restart.oldProcessEnds();

    // Waiting for the exit code comes first, so the record is complete when it is read.
    EXPECT_EQ (restart.status(), 0);
    EXPECT_EQ ((folder / "opened").loadFileAsString(), "-n\n" + bundle.getFullPathName() + "\n") << "a new instance, not the old one brought forward";
}

TEST (MacRestart, GivesUpWhenTheOldProcessOutlivesTheLimit)
{
    test::TempFolder folder;
    const auto bundle = folder / "Zuviver.app";
    bundle.createDirectory();
    test::ScopedEnvironment env;
    env.set ("ZAV_OPEN_RECORD", (folder / "opened").getFullPathName());

    Restart restart (bundle, 1);

    // The write end is still open here, so only the one second limit can end the shell, with exit
    // code 1.
    EXPECT_EQ (restart.status(), 1);
    restart.oldProcessEnds();
    EXPECT_FALSE ((folder / "opened").exists());
}

// Even the administrator's replacement is refused an application that App
// Management guards; only that refusal gets the sentence telling where to allow it.
TEST (MacAppManagement, ARefusedReplacementTellsWhereToAllowIt)
{
    // The first two messages both come from mv and name the same application; only the words after
    // the last colon tell them apart.
    EXPECT_TRUE (saysNotPermitted ("mv: rename /Applications/REZ EVIRA Zuviver.app to /Applications/.REZ EVIRA Zuviver.app.zav-old: Operation not permitted"));
    EXPECT_FALSE (saysNotPermitted ("mv: /Applications/.REZ EVIRA Zuviver.app.zav-old: Permission denied"));
    EXPECT_FALSE (saysNotPermitted ("Cancelled. The administrator password is needed to install into /Library."));

    EXPECT_EQ (appManagementSentence (juce::File ("/Applications/REZ EVIRA Zuviver.app")),
               "macOS didn't let REZ EVIRA Zuviver replace itself in /Applications: "
               "allow it under System Settings > Privacy & Security > App Management, then update again.");
}
}
