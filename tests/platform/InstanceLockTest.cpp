/*
 * Takes locks on files in temporary folders and checks the three outcomes: acquired, busy and
 * unavailable. Two lock objects in one process stand for two instances, so a lock must also
 * exclude others within its own process.
 */
#include "platform/InstanceLock.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

using platform::InstanceLock;

TEST (InstanceLock, SecondHolderIsRefusedUntilTheFirstGoes)
{
    test::TempFolder folder;
    const auto file = folder / "sub/instance.lock";

    auto first = std::make_unique<InstanceLock> (file);
    EXPECT_EQ (first->tryAcquire(), InstanceLock::Outcome::acquired);
    // Asking again while holding the lock succeeds and is not reported as busy.
    EXPECT_EQ (first->tryAcquire(), InstanceLock::Outcome::acquired);

    InstanceLock second (file);
    EXPECT_EQ (second.tryAcquire(), InstanceLock::Outcome::busy);

    // Destroying the holder is what releases the lock.
    first.reset();
    EXPECT_EQ (second.tryAcquire(), InstanceLock::Outcome::acquired);
}

TEST (InstanceLock, LocksInDifferentFoldersAreIndependent)
{
    test::TempFolder a, b;
    InstanceLock first (a / "instance.lock"), second (b / "instance.lock");

    EXPECT_EQ (first.tryAcquire(), InstanceLock::Outcome::acquired);
    EXPECT_EQ (second.tryAcquire(), InstanceLock::Outcome::acquired);
}

TEST (InstanceLock, UnusableLockFileIsReportedAsSuch)
{
    test::TempFolder folder;
    // A plain file takes the place of the parent folder, so the lock file cannot be created.
    test::writeFile (folder / "file", "not a folder");

    InstanceLock lock (folder / "file/instance.lock");
    EXPECT_EQ (lock.tryAcquire(), InstanceLock::Outcome::unavailable);
}
