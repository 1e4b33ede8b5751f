/*
 * Unit tests for MLFO, a table oscillator with a 32-bit phase. The top eight bits of the phase
 * pick one of 256 table entries, the low 24 bits interpolate toward the next entry, and entry 256
 * repeats entry 0 so the last step wraps. The tests set fields such as phase directly, then call
 * setSampleRate, setRate, buildWaveTable and next. They check the increment arithmetic, the
 * contents of shapes 0 to 4, interpolation, wrap, and how unusable rates and sample rates are
 * handled.
 */
#include "engine/dsp/MLFO.h"

#include <gtest/gtest.h>

#include <cmath>

TEST (LFO, NewOscillatorIsATriangleAtThreeHertz)
{
    MLFO lfo;
    EXPECT_EQ (lfo.sampleRate, 44100.0f);
    EXPECT_EQ (lfo.phase, 0u);
    // 3 Hz times 256 entries divided by 44100, scaled by 2^24 and truncated: 0.0174150 x 16777216
    // = 292174.6, kept as 292174.
    EXPECT_EQ (lfo.increment, 292174u);
    EXPECT_EQ (lfo.output, 0.0f);
    // Entries 64 and 192 are the quarter and three-quarter points of the table.
    EXPECT_EQ (lfo.table[64], 1.0f);
    EXPECT_EQ (lfo.table[192], -1.0f);
}

TEST (LFO, RateGivesTheFixedPointIncrement)
{
    struct Case { float sampleRate; float rate; uint32_t increment; };
    const Case cases[] = {
        { 44100.0f, 3.0f, 292174u },
        { 44100.0f, 20.0f, 1947831u },
        { 44100.0f, 0.0f, 0u },
        { 48000.0f, 3.0f, static_cast<uint32_t> (static_cast<int64_t> (3.0f * 256.0f / 48000.0f * 16777216.0f)) },
        // A negative rate runs backwards: the low 32 bits of the negative count.
        { 44100.0f, -3.0f, static_cast<uint32_t> (static_cast<int64_t> (-292174)) },
    };
    for (const auto& c : cases)
    {
        MLFO lfo;
        lfo.setSampleRate (c.sampleRate);
        lfo.setRate (c.rate);
        EXPECT_EQ (lfo.increment, c.increment) << c.sampleRate << " Hz, rate " << c.rate;
    }
}

TEST (LFO, SampleRateIsStoredWithoutTouchingTheIncrement)
{
    MLFO lfo;
    lfo.setSampleRate (48000.0f);
    EXPECT_EQ (lfo.sampleRate, 48000.0f);
    // Changing the sample rate leaves the 44.1 kHz, 3 Hz increment in place until setRate runs
    // again.
    EXPECT_EQ (lfo.increment, 292174u);
    // A zero or negative sample rate falls back to 44100, not to the previous 48000.
    lfo.setSampleRate (0.0f);
    EXPECT_EQ (lfo.sampleRate, 44100.0f);
    lfo.setSampleRate (-5.0f);
    EXPECT_EQ (lfo.sampleRate, 44100.0f);
    EXPECT_EQ (lfo.increment, 292174u);
}

TEST (LFO, EveryShapeStartsAtItsFirstEntryAndTheGuardRepeatsIt)
{
    // atQuarter is the value at phase 0x40000000, which is entry 64 with no fraction.
    struct Case { int shape; float atZero; float guard; float atQuarter; };
    const Case cases[] = {
        { 0, 0.0f, 0.0f, 1.0f },
        { 1, 0.0f, 0.0f, 1.0f },
        { 2, -1.0f, -1.0f, 2.0f * 64.0f / 255.0f - 1.0f },
        { 3, 1.0f, 1.0f, 1.0f },
        { 4, -1.0f, -1.0f, static_cast<float> (2.0 * (std::exp (0.5) - 1.0) / static_cast<double> (std::exp (1.0f) - 1.0f) - 1.0) },
    };
    for (const auto& c : cases)
    {
        MLFO lfo;
        lfo.buildWaveTable (c.shape);
        // table[256] is the guard entry read when interpolating past entry 255, so it must equal
        // entry 0.
        EXPECT_NEAR (lfo.table[256], c.guard, 2e-7f) << "shape " << c.shape;
        // A fresh phase of 0 shows that next returns the value at the current phase before it
        // advances.
        EXPECT_NEAR (lfo.next(), c.atZero, 1e-7f) << "shape " << c.shape;
        lfo.phase = 0x40000000u;
        EXPECT_NEAR (lfo.next(), c.atQuarter, 1e-6f) << "shape " << c.shape;
    }
}

TEST (LFO, TablesHoldTheDescribedShapes)
{
    MLFO lfo;
    lfo.buildWaveTable (0);
    // The triangle rises by 1/64 per entry to 1 at entry 64. Entry 63 is therefore 63/64, and the
    // falling half gives 1/64 at 127, -63/64 at 191 and -1/64 at 255.
    EXPECT_EQ (lfo.table[63], 63.0f / 64.0f);
    EXPECT_EQ (lfo.table[127], 1.0f / 64.0f);
    EXPECT_EQ (lfo.table[191], -63.0f / 64.0f);
    EXPECT_EQ (lfo.table[255], -1.0f / 64.0f);

    lfo.buildWaveTable (2);
    EXPECT_EQ (lfo.table[0], -1.0f);
    EXPECT_EQ (lfo.table[255], 1.0f);

    lfo.buildWaveTable (3);
    // Shape 3 holds 1 through entry 127 and switches to -1 at 128.
    EXPECT_EQ (lfo.table[127], 1.0f);
    EXPECT_EQ (lfo.table[128], -1.0f);

    lfo.buildWaveTable (4);
    EXPECT_EQ (lfo.table[0], -1.0f);
    EXPECT_NEAR (lfo.table[128], 1.0f, 2e-7f);
    EXPECT_EQ (lfo.table[100], lfo.table[156]); // mirror image around 128
    // The first half rises strictly, from -1 at entry 0 to 1 at entry 128.
    for (int i = 1; i < 128; ++i)
        EXPECT_GT (lfo.table[i], lfo.table[i - 1]);

    lfo.buildWaveTable (1);
    // Shape 1 reaches 1 and -1 at the quarter points and is back at 0 at the guard, checked within
    // a tolerance.
    EXPECT_NEAR (lfo.table[64], 1.0f, 1e-7f);
    EXPECT_NEAR (lfo.table[192], -1.0f, 1e-7f);
    EXPECT_NEAR (lfo.table[256], 0.0f, 2e-7f);
}

TEST (LFO, UnknownShapeLeavesTheTable)
{
    for (int shape : { 5, -1, 1000 })
    {
        MLFO lfo;
        lfo.buildWaveTable (3);
        // Shapes 5, -1 and 1000 change nothing, so the square table built just before survives.
        lfo.buildWaveTable (shape);
        EXPECT_EQ (lfo.table[0], 1.0f);
        EXPECT_EQ (lfo.table[200], -1.0f);
    }
}

TEST (LFO, InterpolatesBetweenEntries)
{
    MLFO lfo; // triangle: entry 1 = 1/64, entry 2 = 2/64
    // Bits 24 and up select entry 1, and bit 22 is a quarter of the 2^24 fraction range.
    lfo.phase = (1u << 24) + (1u << 22); // index 1, fraction 1/4
    // 1/64 + 0.25 x (2/64 - 1/64) = 1.25/64.
    EXPECT_FLOAT_EQ (lfo.next(), (1.0f + 0.25f) / 64.0f);
}

TEST (LFO, ZeroRateFreezesThePhase)
{
    MLFO lfo;
    // An arbitrary mid-cycle phase. With increment 0 it must come back unchanged after 101 calls.
    lfo.phase = 0x12345678u;
    lfo.setRate (0.0f);
    const float first = lfo.next();
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ (lfo.next(), first);
    EXPECT_EQ (lfo.phase, 0x12345678u);
}

TEST (LFO, PhaseWrapContinuesWithoutAJump)
{
    // Shapes 2 and 3 are left out because their tables jump between entry 255 and entry 0.
    for (int shape : { 0, 1, 4 })
    {
        MLFO lfo;
        lfo.buildWaveTable (shape);
        lfo.setRate (3.0f);
        // Unsigned wrap puts the phase five steps short of 2^32, so the loop passes from entry 255
        // through the guard into entry 0.
        lfo.phase = 0u - 5u * lfo.increment;
        float previous = lfo.next();
        for (int i = 0; i < 10; ++i)
        {
            const float v = lfo.next();
            // At 3 Hz one step moves about 1/14700 of a cycle, so a change of 0.01 or more can
            // only come from a discontinuity.
            EXPECT_LT (std::fabs (v - previous), 0.01f) << "shape " << shape << " step " << i;
            previous = v;
        }
    }
}

TEST (LFO, OneCyclePerPeriod)
{
    MLFO lfo;
    lfo.buildWaveTable (1);
    lfo.setRate (100.0f); // 441 samples per cycle at 44.1 kHz
    int crossings = 0;
    float previous = lfo.next();
    for (int i = 0; i < 44100; ++i)
    {
        const float v = lfo.next();
        // This counts rising passes through zero. The first value is exactly 0 and is not counted.
        if (previous < 0.0f && v >= 0.0f)
            ++crossings;
        previous = v;
    }
    // The increment is truncated and only whole crossings count, so one crossing either way is
    // allowed.
    EXPECT_NEAR (crossings, 100, 1);
}

TEST (LFO, UnusableRatesFreezeInsteadOfOverflowing)
{
    // NaN, the infinities, and rates whose scaled increment is far beyond the range of a 64-bit
    // integer.
    for (float rate : { NAN, INFINITY, -INFINITY, 1.0e30f, -1.0e30f })
    {
        MLFO lfo;
        lfo.setRate (rate);
        // Each of these gives increment 0, freezing the phase, and next still returns a finite
        // value.
        EXPECT_EQ (lfo.increment, 0u) << rate;
        EXPECT_TRUE (std::isfinite (lfo.next()));
    }
}
