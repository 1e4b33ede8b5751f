/*
 * Tests for LinearRamp, which moves current toward a target over a set number of calls to next.
 * setTarget computes the per-call step and starts the countdown. next advances and lands exactly
 * on the target when the countdown ends. reset changes the step count and snaps current to the
 * target.
 */
#include "engine/dsp/LinearRamp.h"

#include <gtest/gtest.h>

TEST (LinearRamp, ReachesTheTargetExactlyAfterItsSteps)
{
    for (int steps : { 441, 960, 1, 7 })
    {
        LinearRamp ramp;
        ramp.reset (steps);
        // current is set directly so the step is taken from 0.1, giving 0.63 / steps.
        ramp.current = 0.1f;
        ramp.setTarget (0.73f);
        EXPECT_EQ (ramp.countdown, steps);
        float v = 0.0f;
        for (int i = 0; i < steps - 1; ++i)
        {
            v = ramp.next();
            // No intermediate value may reach the target early. With one step this loop is
            // skipped.
            EXPECT_NE (v, 0.73f);
        }
        // The last call must give 0.73 exactly, not an accumulated sum that rounding could leave
        // short.
        EXPECT_EQ (ramp.next(), 0.73f) << steps;
        EXPECT_EQ (ramp.countdown, 0);
        EXPECT_EQ (ramp.next(), 0.73f);
    }
}

TEST (LinearRamp, NewRampHas441StepsAndRestsAtZero)
{
    LinearRamp ramp;
    EXPECT_EQ (ramp.steps, 441);
    EXPECT_EQ (ramp.next(), 0.0f);
    ramp.setTarget (1.0f);
    EXPECT_FLOAT_EQ (ramp.next(), 1.0f / 441.0f);
}

TEST (LinearRamp, SameTargetDoesNotRestart)
{
    LinearRamp ramp;
    ramp.setTarget (1.0f);
    for (int i = 0; i < 100; ++i)
        ramp.next();
    ramp.setTarget (1.0f);
    // 441 - 100 steps remain, since an equal target leaves the running countdown alone.
    EXPECT_EQ (ramp.countdown, 341);
}

TEST (LinearRamp, ZeroStepsJumps)
{
    LinearRamp ramp;
    ramp.reset (0);
    ramp.setTarget (0.5f);
    EXPECT_EQ (ramp.current, 0.5f);
    EXPECT_EQ (ramp.countdown, 0);
    EXPECT_EQ (ramp.next(), 0.5f);
}

TEST (LinearRamp, ResetLandsOnTheTarget)
{
    LinearRamp ramp;
    ramp.setTarget (2.0f);
    ramp.next();
    ramp.reset (960);
    EXPECT_EQ (ramp.steps, 960);
    EXPECT_EQ (ramp.current, 2.0f);
    EXPECT_EQ (ramp.countdown, 0);
    ramp.setTarget (0.0f);
    // The step is recomputed from the snapped value of 2.0 over the new 960 steps.
    EXPECT_FLOAT_EQ (ramp.step, -2.0f / 960.0f);
}
