/*
 * Checks Semaphore at a maximum of 3 and at the default of 999, waitFor timing out on an empty
 * count, and a Thread that serves releases until stopAndJoin.
 */
#include "platform/Threading.h"

#include <gtest/gtest.h>

#include <atomic>

using namespace qtx::platform;

TEST (PlatformThreading, SemaphoreRefusesToRisePastItsMaximum)
{
    Semaphore semaphore (0, 3);
    EXPECT_TRUE (semaphore.release());
    EXPECT_TRUE (semaphore.release());
    EXPECT_TRUE (semaphore.release());
    // The fourth release would pass the maximum of 3 and is refused; the count stays 3.
    EXPECT_FALSE (semaphore.release());
    EXPECT_EQ (semaphore.getCount(), 3);
    EXPECT_TRUE (semaphore.waitFor (0));
    EXPECT_EQ (semaphore.getCount(), 2);
}

TEST (PlatformThreading, SemaphoreWaitTimesOutWhenEmpty)
{
    Semaphore semaphore;
    EXPECT_EQ (semaphore.getMaximum(), 999);
    EXPECT_FALSE (semaphore.waitFor (5));
}

TEST (PlatformThreading, ThreadWakesOnReleaseAndStopsOnQuit)
{
    Semaphore work;
    std::atomic<int> served { 0 };
    Thread thread;
    thread.start ([&] {
        while (! thread.shouldQuit())
            if (work.waitFor (10))
                served.fetch_add (1);
    });
    EXPECT_TRUE (thread.isRunning());
    for (int i = 0; i < 5; ++i)
        work.release();
    // Waits at most 500 × 2 ms for the five releases to be served, so a lost wakeup fails the
    // check below instead of hanging.
    for (int spins = 0; spins < 500 && served.load() < 5; ++spins)
        sleepMilliseconds (2);
    thread.stopAndJoin();
    EXPECT_EQ (served.load(), 5);
    EXPECT_FALSE (thread.isRunning());
}
