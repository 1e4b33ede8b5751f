#pragma once
// Linear parameter ramp for effect mixes, gains, drives and depths.

#include <cstdint>

/** Moves a value linearly to a new target over a fixed number of steps
    (441 unless the owner resets it: 10 ms at 44.1 kHz). A plain record:
    owners copy and reset it freely. */
struct LinearRamp
{
    float current = 0.0f;   // value returned by the latest step
    float target = 0.0f;    // value the ramp moves to
    int32_t countdown = 0;  // steps left; 0 at rest
    float step = 0.0f;      // increment per step
    int32_t steps = 441;    // length of a ramp in steps

    /** Starts a ramp to value; the same target again does not restart it. */
    void setTarget (float value) noexcept
    {
        if (value == target)
            return;
        target = value;
        if (steps > 0)
        {
            countdown = steps;
            step = (value - current) / static_cast<float> (steps);
        }
        else
        {
            current = value;
            countdown = 0;
        }
    }

    /** One step; lands exactly on the target at the last step. */
    float next() noexcept
    {
        if (countdown <= 0)
            return target;
        --countdown;
        current = countdown == 0 ? target : current + step;
        return current;
    }

    /** New ramp length; the value jumps to the target and rests. */
    void reset (int32_t newSteps) noexcept
    {
        steps = newSteps;
        current = target;
        countdown = 0;
    }
};
