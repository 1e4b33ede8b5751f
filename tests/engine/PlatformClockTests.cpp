/*
 * Checks, on Windows only, that randomInt after seedRandom matches std::rand after std::srand for
 * the same seed over 100 draws.
 */
#include "platform/Clock.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace qtx::platform;

TEST (PlatformClock, RandomMatchesTheWindowsRuntimeItself)
{
#ifdef _WIN32
    for (unsigned seed : { 7u, 12345u, 0xdeadbeefu })
    {
        seedRandom (seed);
        std::srand (seed);
        for (int i = 0; i < 100; ++i)
            ASSERT_EQ (randomInt(), std::rand()) << "seed " << seed << " draw " << i;
    }
    // Reseeds with 1 so the shared generator is left at a known seed.
    seedRandom (1);
#else
    GTEST_SKIP() << "the Windows runtime's own generator is only here on Windows";
#endif
}
