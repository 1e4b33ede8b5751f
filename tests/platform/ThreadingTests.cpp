/*
 * Tests the platform Semaphore and Thread. A semaphore's count must stay within its maximum under
 * concurrent releases, and waits must time out when the count is empty. stopAndJoin must set the
 * quit flag the body polls, then wait for the body to return. A joined Thread can be started again
 * with its flag cleared.
 */
#include "platform/Threading.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using namespace qtx::platform;

TEST (PlatformSemaphore, ReleaseAtTheMaximumIsANoOp)
{
    // The count starts at 997 and the maximum reported is 999, so two releases reach the maximum
    // and a third returns false without changing the count.
    Semaphore semaphore (997);
    EXPECT_EQ (semaphore.getMaximum(), 999);
    EXPECT_TRUE (semaphore.release());
    EXPECT_TRUE (semaphore.release());
    EXPECT_EQ (semaphore.getCount(), 999);
    EXPECT_FALSE (semaphore.release());
    EXPECT_EQ (semaphore.getCount(), 999);

    semaphore.wait();
    EXPECT_EQ (semaphore.getCount(), 998);
    EXPECT_TRUE (semaphore.release());
    EXPECT_FALSE (semaphore.release());
}

TEST (PlatformSemaphore, ConcurrentReleasesStopExactlyAtTheMaximum)
{
    Semaphore semaphore (0, 999);
    std::atomic<int> accepted { 0 };
    std::vector<std::thread> threads;
    // Eight threads try 4000 releases in all, yet exactly 999 succeed, so concurrent releases
    // never push the count past the maximum.
    for (int t = 0; t < 8; ++t)
        threads.emplace_back ([&] {
            for (int i = 0; i < 500; ++i)
                accepted += semaphore.release() ? 1 : 0;
        });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ (accepted.load(), 999);
    EXPECT_EQ (semaphore.getCount(), 999);
    // waitFor (0) takes a unit without blocking, and the 1000th call fails once the count is
    // empty.
    for (int i = 0; i < 999; ++i)
        ASSERT_TRUE (semaphore.waitFor (0)) << i;
    EXPECT_FALSE (semaphore.waitFor (0));
    EXPECT_EQ (semaphore.getCount(), 0);
}

TEST (PlatformSemaphore, WaitForTimesOutWhenEmpty)
{
    Semaphore semaphore (0, 2);
    EXPECT_FALSE (semaphore.waitFor (1));
    semaphore.release();
    EXPECT_TRUE (semaphore.waitFor (0));
    EXPECT_EQ (semaphore.getCount(), 0);
}

TEST (PlatformThread, StopAndJoinEndsABodyThatPollsTheQuitFlag)
{
    Thread thread;
    Semaphore started (0);
    std::atomic<int> turns { 0 };
    thread.start ([&] {
        while (! thread.shouldQuit())
        {
            // Releasing only on the first turn makes the main thread wait until the body is
            // running.
            if (++turns == 1)
                started.release();
            sleepMilliseconds (1);
        }
    });
    EXPECT_TRUE (thread.isRunning());
    started.wait();
    thread.stopAndJoin();
    EXPECT_FALSE (thread.isRunning());
    EXPECT_TRUE (thread.shouldQuit());
    const int afterJoin = turns.load();
    EXPECT_GE (afterJoin, 1);

    // A joined thread can run again, with its quit flag cleared.
    std::atomic<bool> sawQuit { true };
    thread.start ([&] {
        sawQuit = thread.shouldQuit();
        started.release();
    });
    started.wait();
    thread.stopAndJoin();
    EXPECT_FALSE (sawQuit.load());
    // turns is unchanged, so the first body did not run again after stopAndJoin returned.
    EXPECT_EQ (turns.load(), afterJoin);
}

TEST (PlatformThread, SemaphoreWakesAWaitingThread)
{
    Semaphore work (0);
    std::atomic<int> done { 0 };
    Thread thread;
    thread.start ([&] {
        // waitFor (5) bounds each wait, so the body sees the quit flag within a few milliseconds
        // of stopAndJoin.
        while (! thread.shouldQuit())
            if (work.waitFor (5))
                ++done;
    });
    for (int i = 0; i < 3; ++i)
        work.release();
    while (done.load() < 3)
        sleepMilliseconds (1);
    thread.stopAndJoin();
    EXPECT_EQ (done.load(), 3);
}
