/*
 * Checks MOnePoleLowpass through its public fields. designOnePoleLowpass takes a cutoff and a
 * sample rate, sets b0, b1, a1 and the K terms, and zeroes x1 and y1; processOnePoleSample then
 * runs one sample through the result. The tests pin the values for one cutoff-to-rate ratio, a
 * settled gain of 1 for a constant input, the design a new filter starts with, and finite values
 * with |a1| ≤ 1 for NaN, infinite, zero, negative and too-high settings.
 */
#include "engine/dsp/MOnePoleLowpass.h"

#include <gtest/gtest.h>

#include <cmath>

TEST (OnePoleLowpass, SixteenthOfTheRateGivesTheKnownCoefficients)
{
    // All three rates use the same ratio, cutoff at rate/16, so the expected values are the same
    // for each; only the ratio matters here.
    for (float rate : { 352800.0f, 705600.0f, 768000.0f })
    {
        MOnePoleLowpass filter;
        filter.designOnePoleLowpass (rate / 16.0f, rate);
        EXPECT_NEAR (filter.onePlusK, 1.0f + 5.02734f, 1e-4f);
        EXPECT_NEAR (filter.oneMinusK, 1.0f - 5.02734f, 1e-4f);
        // The expected values match the K terms: 1/6.02734 ≈ 0.165911 for b0, and (1 − 5.02734)/(1
        // + 5.02734) = −4.02734/6.02734 ≈ −0.668179 for a1.
        EXPECT_NEAR (filter.b0, 0.165911f, 1e-6f);
        EXPECT_EQ (filter.b1, filter.b0);
        EXPECT_NEAR (filter.a1, -0.668179f, 1e-6f);
        EXPECT_EQ (filter.rawB0, 1.0f);
        EXPECT_EQ (filter.rawB1, 1.0f);
    }
}

TEST (OnePoleLowpass, DesignClearsTheStateAndHasUnityDcGain)
{
    MOnePoleLowpass filter;
    // Nonzero x1 and y1 before the design show that designOnePoleLowpass resets them rather than
    // keeping what was there.
    filter.x1 = 3.0f;
    filter.y1 = -2.0f;
    filter.designOnePoleLowpass (1000.0f, 44100.0f);
    EXPECT_EQ (filter.x1, 0.0f);
    EXPECT_EQ (filter.y1, 0.0f);
    float y = 0.0f;
    // 2000 samples of constant 1 at a 1000 Hz cutoff and a 44100 rate must settle the output to
    // within 1e-5 of 1.
    for (int i = 0; i < 2000; ++i)
        y = filter.processOnePoleSample (1.0f);
    EXPECT_NEAR (y, 1.0f, 1e-5f);
}

TEST (OnePoleLowpass, NewFilterIsDesignedAtNyquistOfFortyFourOne)
{
    // A default-constructed filter must carry the same b0 and a1 as one designed at cutoff 22050
    // and rate 44100, with x1 and y1 at zero.
    MOnePoleLowpass filter;
    MOnePoleLowpass designed;
    designed.designOnePoleLowpass (22050.0f, 44100.0f);
    EXPECT_EQ (filter.b0, designed.b0);
    EXPECT_EQ (filter.a1, designed.a1);
    EXPECT_EQ (filter.x1, 0.0f);
    EXPECT_EQ (filter.y1, 0.0f);
}

TEST (OnePoleLowpass, UnusableSettingsGiveAStableFilter)
{
    // Each pair is cutoff then rate: NaN cutoff, zero rate, NaN rate, negative cutoff, a cutoff
    // far above the rate, and both infinite.
    const float cases[][2] = { { NAN, 44100.0f }, { 1000.0f, 0.0f }, { 1000.0f, NAN }, { -10.0f, 44100.0f },
                               { 1.0e9f, 44100.0f }, { INFINITY, INFINITY } };
    for (const auto& c : cases)
    {
        MOnePoleLowpass filter;
        filter.designOnePoleLowpass (c[0], c[1]);
        EXPECT_TRUE (std::isfinite (filter.b0) && std::isfinite (filter.a1)) << c[0] << " " << c[1];
        // Whatever the input, b0 and a1 must be finite and |a1| must not exceed 1; the streamed
        // pair names the failing case.
        EXPECT_LE (std::fabs (filter.a1), 1.0f) << c[0] << " " << c[1];
    }
}
