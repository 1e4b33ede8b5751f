#pragma once
// First-order low-pass by the bilinear transform with prewarping; the
// distortion's anti-alias filter.

struct MOnePoleLowpass
{
    /** Designed for 22050 Hz at 44100 Hz, state cleared. */
    MOnePoleLowpass() noexcept { designOnePoleLowpass (22050.0f, 44100.0f); }

    /** Designs for cutoffHz at sampleRate and clears the state. A rate that
        is not a positive number counts as 44100 Hz; the cutoff is kept
        within 0..Nyquist. */
    void designOnePoleLowpass (float cutoffHz, float sampleRate) noexcept;

    /** One step: y = b0 x + b1 x1 - a1 y1. */
    float processOnePoleSample (float x) noexcept
    {
        const float y = b0 * x + b1 * x1 - a1 * y1;
        x1 = x;
        y1 = y;
        return y;
    }

    float onePlusK = 1.0f;  // raw denominator terms
    float oneMinusK = 1.0f;
    float rawB0 = 1.0f;     // raw numerator terms
    float rawB1 = 1.0f;
    float b0 = 0.0f, b1 = 0.0f, a1 = 0.0f;
    float x1 = 0.0f; // previous input
    float y1 = 0.0f; // previous output
};
