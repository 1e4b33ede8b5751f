/*
 * Tests MDelayLine and MChorus. MDelayLine is a circular buffer read back at fractional delays
 * with linear interpolation. MChorus feeds two such lines, reads them at delays swung by two
 * oscillators and crosses each line's output into the other. The delay tests fix how writes and
 * reads line up, how delays wrap by the length, and that resizing zeroes the buffer but keeps the
 * write position. The chorus tests cover the default 44100 Hz preparation, the delay ranges set by
 * depth, a dry-only mix, the cross-feed and the limits on settings.
 */
#include "engine/dsp/MChorus.h"
#include "engine/dsp/MDelayLine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

TEST (DelayLine, DelayOfOneReadsThePreviousWrite)
{
    MDelayLine line;
    line.resize (16);
    for (int i = 0; i < 40; ++i)
    {
        line.write (static_cast<float> (i));
        // A delay of 1 reads the slot just behind the write position, which holds the latest
        // write.
        EXPECT_EQ (line.readDelayInterpolated (1.0f), static_cast<float> (i)) << i;
    }
}

TEST (DelayLine, InterpolatesAndWrapsAroundTheEnd)
{
    MDelayLine line;
    line.resize (4);
    for (float v : { 10.0f, 20.0f, 30.0f, 40.0f })
        line.write (v); // write position back at 0
    EXPECT_FLOAT_EQ (line.readDelayInterpolated (1.5f), 35.0f);  // between 30 and 40
    EXPECT_FLOAT_EQ (line.readDelayInterpolated (0.5f), 25.0f);  // between 40 and the wrap to 10
    // Delays are taken modulo the length: 4 reaches the oldest slot, 6 acts as 2 and -1 acts as 3.
    EXPECT_EQ (line.readDelayInterpolated (4.0f), 10.0f);
    EXPECT_EQ (line.readDelayInterpolated (6.0f), 30.0f);        // more than a line back
    EXPECT_EQ (line.readDelayInterpolated (-1.0f), 20.0f);       // ahead: wraps forward
}

TEST (DelayLine, AnyDelayStaysInsideTheLine)
{
    MDelayLine line;
    line.resize (100);
    // Huge, infinite and NaN delays must still land on a slot inside the buffer, and a delay of
    // 100 on a 100-slot line must wrap instead of reading past the end.
    for (float delay : { 1.0e9f, -1.0e9f, 3.0e38f, INFINITY, -INFINITY, NAN, 99.99999f, 100.0f })
        EXPECT_TRUE (std::isfinite (line.readDelayInterpolated (delay))) << delay;
}

TEST (DelayLine, ResizeKeepsTheWritePositionAndZeroes)
{
    MDelayLine line;
    line.resize (10);
    line.write (1.0f);
    line.write (2.0f);
    line.resize (20);
    // Growing the line to 20 keeps position 2 but zeroes the stored 1 and 2, so a delay of 1 reads
    // 0.
    EXPECT_EQ (line.writePosition, 2);
    EXPECT_EQ (line.length, 20);
    EXPECT_EQ (line.readDelayInterpolated (1.0f), 0.0f);
    line.resize (0);
    // A zero length is raised to one slot.
    EXPECT_EQ (line.length, 1);
}

TEST (Chorus, PreparedForFortyFourOne)
{
    MChorus chorus;
    // A fresh chorus is already prepared: 4410 slots is 0.1 s at 44100 Hz, and at 96000 Hz the
    // line becomes 9600 slots.
    EXPECT_EQ (chorus.leftLine.length, 4410);
    EXPECT_EQ (chorus.rightLine.length, 4410);
    EXPECT_EQ (chorus.leftOscillator.frequency, 0.7f);
    EXPECT_EQ (chorus.rightOscillator.frequency, 0.9f);
    EXPECT_EQ (chorus.depth.current, 0.5f);
    EXPECT_EQ (chorus.mix.target, 0.5f);
    EXPECT_EQ (chorus.depth.countdown, 0);
    chorus.prepareChorus (96000.0f);
    EXPECT_EQ (chorus.leftLine.length, 9600);
    // The oscillator's per-sample step is its frequency times its period divided by the rate.
    EXPECT_EQ (chorus.leftOscillator.increment, 0.7f * chorus.leftOscillator.period / 96000.0f);
}

TEST (Chorus, DelaysSwingWithTheDepth)
{
    for (float depth : { 0.0f, 0.5f, 1.0f })
    {
        MChorus chorus;
        // Setting current and target together skips smoothing, so the swing reflects the depth at
        // once.
        chorus.depth.current = chorus.depth.target = depth;
        // At 5 Hz the 44100 frames below cover five full cycles, enough to reach both extremes.
        chorus.setChorusFrequency (5.0f);
        float lo = 1e9f, hi = -1e9f, rlo = 1e9f, rhi = -1e9f;
        for (int i = 0; i < 44100; ++i)
        {
            float l = 0.0f, r = 0.0f;
            chorus.processChorusFrame (l, r);
            lo = std::min (lo, chorus.leftDelay);
            hi = std::max (hi, chorus.leftDelay);
            rlo = std::min (rlo, chorus.rightDelay);
            rhi = std::max (rhi, chorus.rightDelay);
        }
        // By these bounds the left delay swings between about 100 + 1·depth and 100 + 201·depth
        // samples plus a small offset, for example about 101 to 301 at depth 1. The right delay
        // does the same above 110.
        EXPECT_NEAR (lo, 100.0f + 0.01f * 100.0f * depth + 0.002f, 1e-2f) << depth;
        EXPECT_NEAR (hi, 100.0f + 2.01f * 100.0f * depth + 0.002f, 1e-2f) << depth;
        EXPECT_NEAR (rlo, 110.0f + 1.0f * depth + 0.0015f, 1e-2f) << depth;
        EXPECT_NEAR (rhi, 110.0f + 201.0f * depth + 0.0015f, 1e-2f) << depth;
    }
}

TEST (Chorus, ZeroMixPassesTheInputButFillsTheLines)
{
    MChorus chorus;
    // A zero mix must return the input bit for bit, yet both lines are still written every frame.
    chorus.mix.current = chorus.mix.target = 0.0f;
    std::mt19937 rng (1);
    std::uniform_real_distribution<float> dist (-1.0f, 1.0f);
    for (int i = 0; i < 500; ++i)
    {
        const float inL = dist (rng), inR = dist (rng);
        float l = inL, r = inR;
        chorus.processChorusFrame (l, r);
        ASSERT_EQ (l, inL);
        ASSERT_EQ (r, inR);
    }
    // 500 frames move the write position to 500 inside the 4410-slot line, and the last write
    // holds the input, not zero.
    EXPECT_EQ (chorus.leftLine.writePosition, 500);
    EXPECT_NE (chorus.leftLine.buffer[499], 0.0f);
}

TEST (Chorus, EachLineCarriesTheOtherChannelsEcho)
{
    MChorus chorus;
    chorus.depth.current = chorus.depth.target = 0.0f; // fixed delays: 100.012 and 110.0115 samples
    chorus.mix.current = chorus.mix.target = 1.0f;
    float maxRightBefore = 0.0f, firstRight = 0.0f;
    int firstRightAt = -1;
    for (int i = 0; i < 400; ++i)
    {
        float l = i == 0 ? 1.0f : 0.0f, r = 0.0f;
        chorus.processChorusFrame (l, r);
        if (std::fabs (r) > 1e-6f && firstRightAt < 0)
        {
            firstRightAt = i;
            firstRight = r;
        }
        if (firstRightAt < 0)
            maxRightBefore = std::max (maxRightBefore, std::fabs (r));
    }
    // The left impulse is read back after about 100 samples, crosses into the
    // right line scaled by 0.45 and is read there about 110 samples later.
    EXPECT_EQ (maxRightBefore, 0.0f);
    // The expected arrival is about 100 + 110 samples; the ±2 allows for the fractional delays.
    EXPECT_NEAR (firstRightAt, 210, 2);
    EXPECT_LT (std::fabs (firstRight), 0.45f);
}

TEST (Chorus, SettingsAreLimited)
{
    MChorus chorus;
    // Frequency is clamped to 20 Hz on the left, and the right runs at 1.2 times the left, here 24
    // Hz. NaN gives 0.
    chorus.setChorusFrequency (1.0e30f);
    EXPECT_EQ (chorus.leftOscillator.frequency, 20.0f);
    EXPECT_EQ (chorus.rightOscillator.frequency, 24.0f);
    chorus.setChorusFrequency (NAN);
    EXPECT_EQ (chorus.leftOscillator.frequency, 0.0f);
    chorus.setChorusFrequency (0.5f);
    EXPECT_EQ (chorus.rightOscillator.frequency, 0.5f * 1.2f);
    // Depth is limited to 1 at the top, and mix is limited to 0 at the bottom.
    chorus.setChorusDepth (INFINITY);
    EXPECT_EQ (chorus.depth.target, 1.0f);
    chorus.setChorusMix (-3.0f);
    EXPECT_EQ (chorus.mix.target, 0.0f);
}
