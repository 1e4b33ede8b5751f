/*
 * Checks the lookup tables and the conversions built on them: cents to pitch ratio, decibels to
 * gain, velocity curves and four-point interpolation. Each test reads the tables as filled by
 * fillLookupTables, and expects some values exactly and others within a tolerance.
 */
#include "engine/MTables.h"

#include <gtest/gtest.h>

#include <cmath>

TEST (Tables, EntriesAreTheSinglePrecisionPowers)
{
    fillLookupTables();
    // The cents table is offset by 2400: index 0 is -2400 cents (0.25) and index 4800 is +2400
    // cents (4.0). The gain table steps in hundredths of a dB, offset by 60 dB, so index 0 is -60
    // dB.
    EXPECT_EQ (centsRatioTable[2400], 1.0f);
    EXPECT_EQ (centsRatioTable[0], 0.25f);
    EXPECT_EQ (centsRatioTable[4800], 4.0f);
    EXPECT_EQ (dbGainTable[6000], 1.0f);
    EXPECT_FLOAT_EQ (dbGainTable[0], 0.001f);
    // EXPECT_EQ rather than a tolerance: each entry must equal the float std::pow bit for bit.
    for (int i : { 1, 777, 2399, 2401, 3999 })
        EXPECT_EQ (centsRatioTable[i], std::pow (2.0f, static_cast<float> (i - 2400) / 1200.0f));
    for (int i : { 1, 1234, 5999 })
        EXPECT_EQ (dbGainTable[i], std::pow (10.0f, static_cast<float> (i - 6000) / 2000.0f));
}

TEST (Tables, SemitonesToRatio)
{
    struct Case { float semitones; float expected; };
    const Case cases[] = {
        { 0.0f, 1.0f },
        { 24.0f, 4.0f },
        { -24.0f, 0.25f },
        { 24.5f, std::pow (2.0f, 24.5f / 12.0f) },
        { -30.0f, std::pow (2.0f, -30.0f / 12.0f) },
        { 0.005f, 1.0f },                     // less than a cent
        { -0.015f, centsRatioTable[2399] },   // truncated to -1 cent
        { 12.0f, 2.0f },
    };
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ (semitonesToRatio (c.semitones), c.expected) << c.semitones;
    // NaN must come back as NaN.
    EXPECT_TRUE (std::isnan (semitonesToRatio (NAN)));
}

TEST (Tables, DbToGain)
{
    EXPECT_EQ (dbToGain (0.0f), 1.0f);
    EXPECT_FLOAT_EQ (dbToGain (-60.0f), 0.001f);
    EXPECT_FLOAT_EQ (dbToGain (-60.5f), std::pow (10.0f, -60.5f / 20.0f));
    EXPECT_FLOAT_EQ (dbToGain (3.0f), std::pow (10.0f, 3.0f / 20.0f));
    EXPECT_NEAR (dbToGain (-6.0f), 0.501187f, 1e-6);
    // -0.004 dB is -0.4 hundredths, which truncates to index 6000.
    EXPECT_EQ (dbToGain (-0.004f), 1.0f); // quantised toward 0 dB
}

TEST (Tables, VelocityCurves)
{
    struct Case { int curve, velocity; float expected; float tolerance; };
    const Case cases[] = {
        { 0, 127, 1.0f, 0.0f }, { 1, 127, 1.0f, 0.0f }, { 2, 127, 1.0f, 0.0f },
        { 2, 0, 0.0f, 0.0f },   { 1, 0, 0.0f, 0.0f },   { 0, 0, 0.01f, 0.0f },
        { 1, 1, 0.00012207f, 1e-8f }, { 1, 64, 0.13853f, 1e-5f }, { 1, 126, 0.87524f, 1e-5f },
        { 0, 25, 127.0f / 300.0f, 1e-6f }, { 2, 64, 64.0f / 127.0f, 1e-6f },
    };
    for (const auto& c : cases)
        EXPECT_NEAR (velocityCurve (c.curve, c.velocity), c.expected, c.tolerance) << c.curve << "/" << c.velocity;
    // Curve numbers out of range, such as 5 or -1, give the same result as curve 1.
    EXPECT_EQ (velocityCurve (5, 64), velocityCurve (1, 64));
    EXPECT_EQ (velocityCurve (-1, 64), velocityCurve (1, 64));
    // Each curve must never fall as velocity rises from 0 to 127.
    for (int curve = 0; curve < 3; ++curve)
        for (int v = 1; v < 128; ++v)
            EXPECT_GE (velocityCurve (curve, v), velocityCurve (curve, v - 1));
}

TEST (Tables, InterpolationKernels)
{
    for (int mode : { 0, 1 })
        EXPECT_EQ (interpolate4 (0.0f, 0.3f, -0.7f, 0.9f, 0.1f, mode), -0.7f);
    EXPECT_NEAR (interpolate4 (0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 2), 0.5924f, 1e-4);
    for (float frac : { 0.0f, 0.25f, 0.5f, 0.99f })
    {
        EXPECT_NEAR (interpolate4 (frac, 0.6f, 0.6f, 0.6f, 0.6f, 2), 0.6f, 2e-5) << frac;
        EXPECT_FLOAT_EQ (interpolate4 (frac, 0.6f, 0.6f, 0.6f, 0.6f, 1), 0.6f);
    }
    // Mode 0 blends the third and fourth arguments linearly.
    EXPECT_FLOAT_EQ (interpolate4 (0.25f, 0.0f, 0.0f, 1.0f, 2.0f, 0), 0.25f);
    // Catmull-Rom reproduces a straight line exactly.
    EXPECT_FLOAT_EQ (interpolate4 (0.5f, -1.0f, 0.0f, 1.0f, 2.0f, 1), 0.5f);
    // The test expects mode 3 to yield 0 even for a constant input.
    EXPECT_EQ (interpolate4 (0.5f, 1.0f, 1.0f, 1.0f, 1.0f, 3), 0.0f);
}
