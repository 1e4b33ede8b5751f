/*
 * Tests for MSineOscillator: its defaults, that each sample is the sine of the current phase taken
 * before the increment is added, that the phase stays within one period for huge and negative
 * increments, and that non-finite or zero settings, or a NaN phase, still give finite samples.
 */
#include "engine/dsp/MSineOscillator.h"

#include <gtest/gtest.h>

#include <cmath>

TEST (SineOscillator, ReturnsTheSineBeforeAdvancing)
{
    MSineOscillator osc;
    osc.setOscillatorSampleRate (44100.0);
    osc.setOscillatorFrequency (0.7f);
    // Increment is frequency times one period over the sample rate, so 0.7 Hz at 44100 advances
    // 0.7 * period / 44100 per sample.
    EXPECT_EQ (osc.increment, 0.7f * osc.period / 44100.0f);
    EXPECT_EQ (osc.nextOscillatorSample(), 0.0f);
    EXPECT_EQ (osc.phase, osc.increment);
    EXPECT_EQ (osc.nextOscillatorSample(), std::sin (osc.increment));
}

TEST (SineOscillator, NewOscillatorRunsAt440HzAt44100)
{
    MSineOscillator osc;
    EXPECT_EQ (osc.frequency, 440.0f);
    EXPECT_EQ (osc.sampleRate, 44100.0f);
    EXPECT_EQ (osc.phase, 0.0f);
    EXPECT_EQ (osc.increment, 440.0f * osc.period / 44100.0f);
}

TEST (SineOscillator, PhaseStaysWithinOnePeriod)
{
    // Increments below, above and far above one period; the last would take
    // forever to wrap by subtraction.
    for (float hz : { 1000.0f, 60000.0f, 300000.0f, 1.0e12f, -5000.0f })
    {
        MSineOscillator osc;
        osc.setOscillatorSampleRate (44100.0);
        // -5000 Hz gives a negative increment, which must still wrap into [0, period).
        osc.setOscillatorFrequency (hz);
        for (int i = 0; i < 1000; ++i)
        {
            EXPECT_TRUE (std::isfinite (osc.nextOscillatorSample()));
            ASSERT_GE (osc.phase, 0.0f) << hz;
            ASSERT_LT (osc.phase, osc.period) << hz;
        }
    }
}

TEST (SineOscillator, LargeIncrementWrapsByWholePeriods)
{
    MSineOscillator osc;
    // 2.5 periods per sample must wrap by whole periods and leave half a period.
    osc.increment = 2.5f * osc.period;
    osc.nextOscillatorSample();
    EXPECT_NEAR (osc.phase, 0.5f * osc.period, 1e-5f);
}

TEST (SineOscillator, UnusableSettingsStopInsteadOfPoisoning)
{
    // Each pair is {frequency, sample rate}.
    const float cases[][2] = { { NAN, 44100.0f }, { INFINITY, 44100.0f }, { 1.0f, 0.0f }, { 1.0f, NAN } };
    for (const auto& c : cases)
    {
        MSineOscillator osc;
        osc.setOscillatorSampleRate (c[1]);
        osc.setOscillatorFrequency (c[0]);
        for (int i = 0; i < 10; ++i)
            EXPECT_TRUE (std::isfinite (osc.nextOscillatorSample()));
    }
    MSineOscillator poisoned;
    // Set directly, bypassing the setters.
    poisoned.phase = NAN;
    poisoned.nextOscillatorSample();
    EXPECT_TRUE (std::isfinite (poisoned.nextOscillatorSample()));
}
