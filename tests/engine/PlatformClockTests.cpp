#include "platform/Clock.h"
#include "platform/Threading.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <vector>

using namespace qtx::platform;

TEST (PlatformClock, CountsMilliseconds)
{
    const uint32_t before = millisecondClock();
    sleepMilliseconds (30);
    const uint32_t elapsed = millisecondClock() - before;
    EXPECT_GE (elapsed, 20u);
    EXPECT_LT (elapsed, 2000u);
}

TEST (PlatformClock, ReplacedSourceIsUsedUntilReset)
{
    setClockSource ([]() -> uint32_t { return 0xfffffff0u; });
    EXPECT_EQ (millisecondClock(), 0xfffffff0u);
    setClockSource (nullptr);
    EXPECT_NE (millisecondClock(), 0xfffffff0u);
}

TEST (PlatformClock, CalendarTimeIsSecondsSince1970)
{
    const auto now = static_cast<int64_t> (std::time (nullptr));
    EXPECT_NEAR (static_cast<double> (calendarTime()), static_cast<double> (now), 2.0);
}

TEST (PlatformClock, RandomFollowsTheWindowsRuntimeSequence)
{
    seedRandom (1);
    std::vector<int> got;
    for (int i = 0; i < 5; ++i)
        got.push_back (randomInt());
    EXPECT_EQ (got, (std::vector<int> { 41, 18467, 6334, 26500, 19169 }));

#ifdef _WIN32
    // Here the runtime itself can vouch for it.
    for (unsigned seed : { 7u, 12345u, 0xdeadbeefu })
    {
        seedRandom (seed);
        std::srand (seed);
        for (int i = 0; i < 100; ++i)
            ASSERT_EQ (randomInt(), std::rand()) << "seed " << seed << " draw " << i;
    }
#endif
    seedRandom (1);
}
