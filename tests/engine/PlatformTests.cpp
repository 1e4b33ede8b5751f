/*
 * Covers the platform layer together. Semaphore counts between zero and a maximum, refusing a
 * release at the maximum and letting waitFor time out when empty; Thread runs a body that polls
 * shouldQuit until stopAndJoin sets the flag and joins. The clock and random helpers go through
 * replaceable source functions, and passing nullptr brings back the built-in ones. The file tests
 * repeat openForReading and the 64-bit seek helpers against a sparse file in a TempFolder.
 */
#include "platform/Clock.h"
#include "platform/Files.h"
#include "platform/Threading.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

using namespace qtx::platform;

TEST (PlatformSemaphore, ReleaseAtTheMaximumIsANoOp)
{
    // From 997 with the default maximum of 999, two releases reach the top and a third returns
    // false without changing the count.
    Semaphore semaphore (997);
    EXPECT_EQ (semaphore.getMaximum(), 999);
    EXPECT_TRUE (semaphore.release());
    EXPECT_TRUE (semaphore.release());
    EXPECT_EQ (semaphore.getCount(), 999);
    EXPECT_FALSE (semaphore.release());
    EXPECT_EQ (semaphore.getCount(), 999);

    // One wait takes the count to 998, leaving room for exactly one more release.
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
    // 8 threads each try 500 releases, 4000 in all; exactly 999 may succeed whatever the
    // interleaving.
    for (int t = 0; t < 8; ++t)
        threads.emplace_back ([&] {
            for (int i = 0; i < 500; ++i)
                accepted += semaphore.release() ? 1 : 0;
        });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ (accepted.load(), 999);
    EXPECT_EQ (semaphore.getCount(), 999);
    // 999 zero-timeout waits drain the count; the next finds zero and fails.
    for (int i = 0; i < 999; ++i)
        ASSERT_TRUE (semaphore.waitFor (0)) << i;
    EXPECT_FALSE (semaphore.waitFor (0));
    EXPECT_EQ (semaphore.getCount(), 0);
}

TEST (PlatformSemaphore, WaitForTimesOutWhenEmpty)
{
    Semaphore semaphore (0, 2);
    // With a zero count waitFor(1) returns false after its timeout; after one release waitFor(0)
    // succeeds at once.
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
    // The body releases started only on its first turn, so the main thread knows the loop runs
    // before asking it to stop.
    thread.start ([&] {
        while (! thread.shouldQuit())
        {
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
    // The second body records shouldQuit on entry; it must read false, so start clears the flag,
    // and turns must stay put, so the first loop really ended.
    thread.start ([&] {
        sawQuit = thread.shouldQuit();
        started.release();
    });
    started.wait();
    thread.stopAndJoin();
    EXPECT_FALSE (sawQuit.load());
    EXPECT_EQ (turns.load(), afterJoin);
}

TEST (PlatformThread, SemaphoreWakesAWaitingThread)
{
    Semaphore work (0);
    std::atomic<int> done { 0 };
    Thread thread;
    thread.start ([&] {
        // waitFor(5) lets the loop see shouldQuit every 5 ms when no work comes.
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

namespace
{
uint32_t fixedClock() { return 123456u; }
int fixedRandom() { return 777; }
} // namespace

TEST (PlatformClock, ClockSourceCanBeReplacedAndRestored)
{
    // While fixedClock is installed every millisecondClock call returns its value; nullptr brings
    // back the real clock.
    setClockSource (&fixedClock);
    EXPECT_EQ (millisecondClock(), 123456u);
    EXPECT_EQ (millisecondClock(), 123456u);
    setClockSource (nullptr);
    const uint32_t a = millisecondClock();
    sleepMilliseconds (3);
    const uint32_t b = millisecondClock();
    // Unsigned subtraction keeps b − a right even if the counter wraps between reads; after a 3 ms
    // sleep at least 2 must have passed.
    EXPECT_GE (b - a, 2u);
    EXPECT_GT (calendarTime(), 1600000000);
}

TEST (PlatformClock, RandomFollowsTheRuntimeSequenceAndCanBeReplaced)
{
    // The Windows C runtime's rand() after srand(1).
    seedRandom (1);
    for (int expected : { 41, 18467, 6334, 26500, 19169 })
        EXPECT_EQ (randomInt(), expected);

    // The replacement answers one draw without moving the built-in generator: after restoring, the
    // next draw is 15724, the sixth value after srand(1).
    setRandomSource (&fixedRandom);
    EXPECT_EQ (randomInt(), 777);
    setRandomSource (nullptr);
    EXPECT_EQ (randomInt(), 15724); // the built-in sequence resumes

    seedRandom (7);
    for (int i = 0; i < 1000; ++i)
    {
        // Every draw must lie in 0..kRandomMax inclusive.
        const int r = randomInt();
        ASSERT_GE (r, 0);
        ASSERT_LE (r, kRandomMax);
    }
}

TEST (PlatformFiles, OpenForReadingMapsBackslashes)
{
    qtx::test::TempFolder folder;
    std::filesystem::create_directories (folder.file ("sub"));
    {
        // Written with the plain C runtime, so only the read below goes through openForReading.
        std::FILE* f = std::fopen (folder.file ("sub/f.bin").c_str(), "wb");
        ASSERT_NE (f, nullptr);
        std::fputs ("abc", f);
        std::fclose (f);
    }
#ifndef _WIN32
    EXPECT_EQ (toNativePath ("a\\b\\c.wav"), "a/b/c.wav");
#endif

    // Backslashes join the subfolder and file name onto folder.path().
    std::FILE* f = openForReading (folder.path() + "\\sub\\f.bin");
    ASSERT_NE (f, nullptr);
    char text[4] = {};
    EXPECT_EQ (std::fread (text, 1, 3, f), 3u);
    EXPECT_STREQ (text, "abc");
    std::fclose (f);

    EXPECT_EQ (openForReading (""), nullptr);
    EXPECT_EQ (openForReading (folder.file ("absent")), nullptr);
}

TEST (PlatformFiles, SeekHelpersUse64BitPositions)
{
    qtx::test::TempFolder folder;
    const auto path = folder.file ("sparse.bin");
    const int64_t size = (int64_t { 5 } << 30);      // 5 GiB, sparse
    const int64_t marker = (int64_t { 9 } << 29) + 3; // 4.5 GiB + 3
    {
        std::FILE* f = std::fopen (path.c_str(), "wb");
        ASSERT_NE (f, nullptr);
        std::fclose (f);
        std::error_code error;
        std::filesystem::resize_file (path, static_cast<uintmax_t> (size), error);
        if (error)
            GTEST_SKIP() << "no sparse file here: " << error.message();
        f = std::fopen (path.c_str(), "r+b");
        ASSERT_NE (f, nullptr);
        // The same seekTo places Q at marker, 4831838211 bytes in, past the 32-bit range.
        ASSERT_TRUE (seekTo (f, marker));
        std::fputc ('Q', f);
        std::fclose (f);
    }

    std::FILE* f = openForReading (path);
    ASSERT_NE (f, nullptr);
    ASSERT_TRUE (seekTo (f, 100));
    EXPECT_EQ (fileSize (f), size);
    EXPECT_EQ (tellPosition (f), 100); // fileSize keeps the position
    ASSERT_TRUE (seekTo (f, marker));
    EXPECT_EQ (tellPosition (f), marker);
    EXPECT_EQ (std::fgetc (f), 'Q');
    // fgetc moved to marker+1; stepping back one reads Q again, and going back marker+1 more lands
    // at exactly 0.
    ASSERT_TRUE (seekBy (f, -1));
    EXPECT_EQ (std::fgetc (f), 'Q');
    ASSERT_TRUE (seekBy (f, -(marker + 1)));
    EXPECT_EQ (tellPosition (f), 0);
    EXPECT_FALSE (seekTo (f, -1));
    std::fclose (f);

    EXPECT_FALSE (seekTo (nullptr, 0));
    EXPECT_FALSE (seekBy (nullptr, 0));
    EXPECT_EQ (tellPosition (nullptr), -1);
    EXPECT_EQ (fileSize (nullptr), -1);
}

TEST (PlatformFiles, OpenFileLimitCanBeRaised)
{
    EXPECT_GE (raiseOpenFileLimit (256), 256);
}
