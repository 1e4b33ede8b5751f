/*
 * Checks the platform clock and random helpers. Their sources can be swapped for fixed test
 * functions and restored by passing nullptr. The built-in generator must reproduce the C runtime's
 * rand sequence, and its values must stay between 0 and kRandomMax.
 */
#include "platform/Clock.h"
#include "platform/Threading.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace qtx::platform;

TEST (PlatformClock, RandomMatchesTheWindowsRuntimeItself)
{
#ifdef _WIN32
    for (unsigned seed : { 7u, 12345u, 0xdeadbeefu })
    {
        // Both generators get the same seed, so a draw-by-draw comparison shows the two sequences
        // agree for each seed.
        seedRandom (seed);
        std::srand (seed);
        for (int i = 0; i < 100; ++i)
            ASSERT_EQ (randomInt(), std::rand()) << "seed " << seed << " draw " << i;
    }
    // Leaves the generator seeded with 1 rather than with the last seed of the loop.
    seedRandom (1);
#else
    GTEST_SKIP() << "the Windows runtime's own generator is only here on Windows";
#endif
}

namespace
{
uint32_t fixedClock() { return 123456u; }
int fixedRandom() { return 777; }
} // namespace

TEST (PlatformClock, ClockSourceCanBeReplacedAndRestored)
{
    setClockSource (&fixedClock);
    EXPECT_EQ (millisecondClock(), 123456u);
    EXPECT_EQ (millisecondClock(), 123456u);
    setClockSource (nullptr);
    const uint32_t a = millisecondClock();
    sleepMilliseconds (3);
    const uint32_t b = millisecondClock();
    // A 3 ms sleep checked against a 2 ms floor allows for coarse timers while still showing that
    // the real clock runs again.
    EXPECT_GE (b - a, 2u);
    EXPECT_GT (calendarTime(), 1600000000);
}

TEST (PlatformClock, RandomFollowsTheRuntimeSequenceAndCanBeReplaced)
{
    // The Windows C runtime's rand() after srand(1).
    seedRandom (1);
    for (int expected : { 41, 18467, 6334, 26500, 19169 })
        EXPECT_EQ (randomInt(), expected);

    setRandomSource (&fixedRandom);
    EXPECT_EQ (randomInt(), 777);
    setRandomSource (nullptr);
    // Replacing the source did not advance the built-in state, so this is the sixth value after
    // seeding with 1.
    EXPECT_EQ (randomInt(), 15724); // the built-in sequence resumes

    seedRandom (7);
    for (int i = 0; i < 1000; ++i)
    {
        const int r = randomInt();
        ASSERT_GE (r, 0);
        ASSERT_LE (r, kRandomMax);
    }
}
