/*
 * Checks that ScopedFlushToZero turns flush-to-zero on for its lifetime and restores the previous
 * state on exit, so a mode already on stays on.
 */
#include "platform/FloatingPoint.h"

#include <gtest/gtest.h>

#include <limits>
#include <xmmintrin.h>

using namespace qtx::platform;

TEST (PlatformFloatingPoint, FlushToZeroHoldsForAScopeAndIsRestored)
{
    // volatile keeps each multiplication at run time, so its result shows which mode is in force.
    volatile float tiny = std::numeric_limits<float>::min();
    ASSERT_FALSE (isFlushToZeroEnabled());
    {
        ScopedFlushToZero scope;
        EXPECT_TRUE (isFlushToZeroEnabled());
        EXPECT_EQ (tiny * 0.5f, 0.0f);
    }
    EXPECT_FALSE (isFlushToZeroEnabled());
    EXPECT_GT (tiny * 0.5f, 0.0f);

    enableFlushToZero();
    EXPECT_TRUE (isFlushToZeroEnabled());
    {
        ScopedFlushToZero nested;
    }
    EXPECT_TRUE (isFlushToZeroEnabled());
    _mm_setcsr (_mm_getcsr() & ~0x8040u);
}
