/*
 * Tests the stereo delay MDelay by reading its public fields directly. It checks how a time and a
 * rate turn into a line length, which times are refused, how each line delays and feeds back, and
 * how settings are clamped. The behaviour tests set the mix ramp to 0 and the filters' b0 to 1, so
 * what comes out is the plain delayed read.
 */
#include "engine/dsp/MDelay.h"

#include <gtest/gtest.h>

#include <cmath>

TEST (Delay, TimesUpToEightSecondsAreTaken)
{
    struct Case { float seconds; float rate; float time; int32_t length; };
    // The length is the time times the rate, truncated. For example, 0.25 s at 44100 gives 11025.
    // At 384000, 8 s would be 3072000 samples, so it is cut to the line's 1536000. A negative time
    // clamps to 0, and a NaN rate keeps the time but gives length 0.
    const Case cases[] = {
        { 8.0f, 44100.0f, 8.0f, 352800 },
        { 0.25f, 44100.0f, 0.25f, 11025 },
        { 0.5f, 48000.0f, 0.5f, 24000 },
        { 0.0f, 44100.0f, 0.0f, 0 },
        { 8.0f, 192000.0f, 8.0f, 1536000 },
        { 8.0f, 384000.0f, 8.0f, 1536000 }, // longer than the line: limited to it
        { 1.0e-3f, 44100.0f, 1.0e-3f, static_cast<int32_t> (44100.0f * 1.0e-3f) },
        { -2.0f, 44100.0f, 0.0f, 0 },
        { -INFINITY, 44100.0f, 0.0f, 0 },
        { 1.0f, NAN, 1.0f, 0 },
    };
    for (const auto& c : cases)
    {
        MDelay delay;
        delay.setLeftDelayTime (c.seconds, c.rate);
        delay.setRightDelayTime (c.seconds, c.rate);
        EXPECT_EQ (delay.leftTime, c.time) << c.seconds << " s at " << c.rate;
        EXPECT_EQ (delay.leftLength, c.length) << c.seconds << " s at " << c.rate;
        EXPECT_EQ (delay.rightLength, c.length) << c.seconds << " s at " << c.rate;
    }
}

TEST (Delay, LongerOrUnusableTimesAreIgnored)
{
    // Each of these values must leave the earlier 0.5 s and its 22050 samples untouched rather
    // than clamping them.
    for (float bad : { 8.5f, 8.0001f, 1.0e30f, INFINITY, NAN })
    {
        MDelay delay;
        delay.setLeftDelayTime (0.5f, 44100.0f);
        delay.setLeftDelayTime (bad, 44100.0f);
        EXPECT_EQ (delay.leftTime, 0.5f) << bad;
        EXPECT_EQ (delay.leftLength, 22050) << bad;
    }
}

TEST (Delay, LinesAreIndependentAndDelayByTheirLength)
{
    MDelay delay;
    delay.mix.reset (0); // wet only at once
    delay.highPass[0].b0 = delay.highPass[1].b0 = 1.0f; // filters pass the wet signal unchanged
    delay.lowPass[0].b0 = delay.lowPass[1].b0 = 1.0f;
    // A rate of 1 makes seconds equal samples, so the lines are 3 and 5 samples long.
    delay.setLeftDelayTime (3.0f, 1.0f);
    delay.setRightDelayTime (5.0f, 1.0f);
    delay.setDelayFeedback (0.0f);
    for (int i = 0; i < 12; ++i)
    {
        float l = i == 0 ? 1.0f : 0.0f, r = i == 0 ? -1.0f : 0.0f;
        delay.processDelayFrame (l, r);
        EXPECT_EQ (l, i == 3 ? 1.0f : 0.0f) << i;
        EXPECT_EQ (r, i == 5 ? -1.0f : 0.0f) << i;
        // leftOutput must hold the same value that processDelayFrame wrote back into l.
        EXPECT_EQ (delay.leftOutput, l);
    }
}

TEST (Delay, ZeroLengthDelaysByOneSample)
{
    MDelay delay;
    delay.mix.reset (0);
    delay.highPass[0].b0 = delay.lowPass[0].b0 = 1.0f;
    // A time of 0 gives length 0, yet the impulse must still come out one sample later.
    delay.setLeftDelayTime (0.0f, 44100.0f);
    float out[3];
    for (int i = 0; i < 3; ++i)
    {
        float l = i == 0 ? 1.0f : 0.0f, r = 0.0f;
        delay.processDelayFrame (l, r);
        out[i] = l;
    }
    EXPECT_EQ (out[0], 0.0f);
    EXPECT_EQ (out[1], 1.0f);
    EXPECT_EQ (out[2], 0.0f);
}

TEST (Delay, FeedbackRepeatsTheUnfilteredRead)
{
    MDelay delay;
    delay.mix.reset (0);
    delay.highPass[0].b0 = delay.lowPass[0].b0 = 1.0f;
    // With a 2-sample line and feedback 0.5, echoes appear at 2, 4 and 6 as 1, 0.5 and 0.25. Exact
    // equality shows that the feedback takes the read before filtering.
    delay.setLeftDelayTime (2.0f, 1.0f);
    delay.setDelayFeedback (0.5f);
    float echoes[7];
    for (int i = 0; i < 7; ++i)
    {
        float l = i == 0 ? 1.0f : 0.0f, r = 0.0f;
        delay.processDelayFrame (l, r);
        echoes[i] = l;
    }
    EXPECT_EQ (echoes[2], 1.0f);
    EXPECT_EQ (echoes[4], 0.5f);
    EXPECT_EQ (echoes[6], 0.25f);
}

TEST (Delay, SettingsAreLimitedToStableValues)
{
    MDelay delay;
    struct Case { float in; float feedback; float mix; };
    // The cases show feedback clamped to [-1, 1] and mix clamped to [0, 1], with NaN becoming 0
    // for both.
    const Case cases[] = { { NAN, 0.0f, 0.0f }, { 5.0f, 1.0f, 1.0f }, { -INFINITY, -1.0f, 0.0f }, { 0.7f, 0.7f, 0.7f } };
    for (const auto& c : cases)
    {
        delay.setDelayFeedback (c.in);
        delay.setDelayMix (c.in);
        EXPECT_EQ (delay.feedback, c.feedback) << c.in;
        EXPECT_EQ (delay.mix.target, c.mix) << c.in;
    }
}

TEST (Delay, ClearZeroesLinesAndPositions)
{
    MDelay delay;
    // 0.01 s at 44100 gives a 441-sample line. The 100 frames of ones fill its first 100 slots,
    // and the check then covers the first 200.
    delay.setLeftDelayTime (0.01f, 44100.0f);
    for (int i = 0; i < 100; ++i)
    {
        float l = 1.0f, r = 1.0f;
        delay.processDelayFrame (l, r);
    }
    delay.clearDelayLines();
    EXPECT_EQ (delay.leftPosition, 0);
    EXPECT_EQ (delay.rightPosition, 0);
    for (int i = 0; i < 200; ++i)
        ASSERT_EQ (delay.leftLine[i], 0.0f);
}
