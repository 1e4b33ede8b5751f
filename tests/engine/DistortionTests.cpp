/*
 * Tests MDistortion and the diode shaper table, reading the unit's public coefficients and state
 * fields directly. The tests cover the table's curve, the static response and mix, and how the
 * drive and anti-alias filters are designed per rate and per drive ramp. They also check behaviour
 * under bad settings or bad input, and the cabinet convolution against a direct sum. settle feeds
 * one constant value until every ramp rests and returns the last output.
 */
#include "engine/dsp/MCabinetImpulse.h"
#include "engine/dsp/MDistortion.h"
#include "engine/dsp/MShaperTable.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace
{
    // Runs a constant input long enough for every ramp to rest.
    float settle (MDistortion& unit, float input, int samples = 2000)
    {
        float y = 0.0f;
        for (int i = 0; i < samples; ++i)
        {
            // The sample is processed in place, so y is reset to the input on each pass.
            y = input;
            unit.processDistortionSample (y);
        }
        return y;
    }
} // namespace

TEST (ShaperTable, HoldsTheDiodeCurve)
{
    struct Case { int k; float entry; };
    const Case cases[] = {
        { 5010, 0.005632969f }, { 5100, 0.045099139f }, { 5500, 0.096174285f }, { 6000, 0.116516799f },
        { 7000, 0.135927036f }, { 9500, 0.157911807f }, { 10000, 0.160730392f },
    };
    for (const auto& c : cases)
    {
        EXPECT_NEAR (kShaperTable[c.k], c.entry, 2e-9f) << c.k;
        // The table is odd about index 5000: entries k and 10000 - k are negatives of each other.
        EXPECT_EQ (kShaperTable[10000 - c.k], -kShaperTable[c.k]) << c.k;
    }
    EXPECT_EQ (kShaperTable[5000], 0.0f);
    for (int k : { 0, 1234, 4999, 5001, 8888 })
    {
        const double y = kShaperTable[k];
        // Each entry y solves y + 0.02·sinh(y / 0.026) = (k - 5000) / 1000. Index k therefore
        // stands for an input from -5 to 5; for example, k = 1234 stands for -3.766.
        EXPECT_NEAR (y + 0.02 * std::sinh (y / 0.026), (k - 5000) / 1000.0, 1e-4) << k;
    }
}

TEST (Distortion, ZeroInGivesZeroOut)
{
    MDistortion unit;
    for (int i = 0; i < 1000; ++i)
    {
        float x = 0.0f;
        unit.processDistortionSample (x);
        ASSERT_EQ (x, 0.0f) << i;
    }
}

TEST (Distortion, ConstantInputSettlesOnTheStaticCurve)
{
    struct Case { float input; float expected; };
    // The expected values are built from table entries at fixed indices, and the large inputs must
    // land on the same value as 10 and -100.
    const Case cases[] = {
        { 1.0f, 0.38f * 6.2215986f * kShaperTable[6500] }, // about 0.3025
        { -1.0f, -0.38f * 6.2215986f * kShaperTable[6500] },
        { 10.0f, 0.38f * 6.2215986f * 0.157911807f },      // drive filter output clipped at 4.5
        { -100.0f, -0.38f * 6.2215986f * 0.157911807f },
    };
    for (const auto& c : cases)
    {
        MDistortion unit;
        EXPECT_NEAR (settle (unit, c.input), c.expected, 5e-5f) << c.input;
    }
    MDistortion unit;
    EXPECT_NEAR (settle (unit, 1.0f), 0.3025f, 1e-4f);
}

TEST (Distortion, ZeroMixReturnsTheInputUnchanged)
{
    MDistortion unit;
    unit.setDistortionMix (0.0f);
    // Settling first lets the ramps rest, so every random sample afterwards must pass bit for bit.
    settle (unit, 0.3f, 500);
    std::mt19937 rng (1);
    std::uniform_real_distribution<float> dist (-1.0f, 1.0f);
    for (int i = 0; i < 200; ++i)
    {
        const float in = dist (rng);
        float x = in;
        unit.processDistortionSample (x);
        ASSERT_EQ (x, in);
    }
    EXPECT_NE (unit.previousInput, 0.0f); // the filters still ran
}

TEST (Distortion, ConstructionDesignsForDriveNineTenths)
{
    MDistortion unit;
    // A new unit must be ramping toward drive 0.9 with 440 steps left, and designed for 44100 with
    // 8× oversampling.
    EXPECT_EQ (unit.driveRamp.target, 0.9f);
    EXPECT_EQ (unit.driveRamp.countdown, 440);
    EXPECT_EQ (unit.designRate, 44100.0f);
    EXPECT_EQ (unit.oversamplingFactor, 8);
    // The drive filter has unity gain at DC: a + terms and b + terms agree.
    EXPECT_NEAR ((unit.b0 + unit.b1 + unit.b2) / (unit.a0 + unit.a1 + unit.a2), 1.0f, 1e-3f);
    // For drive 0.9, R is 0.1 × 1e6 + 4700 = 104700. K is 2 × 44100 × 8, twice the oversampled
    // design rate.
    const double R = (1.0f - 0.9f) * 1000000.0f + 4700.0f;
    const double A1 = 0.047e-6 * R + 10e-12 * 1e6;
    const double A2 = 0.047e-6 * 10e-12 * R * 1e6;
    const double K = 705600.0;
    EXPECT_FLOAT_EQ (unit.a0, static_cast<float> (1.0 + A1 * K + A2 * K * K));
    EXPECT_FLOAT_EQ (unit.a1, static_cast<float> (2.0 - 2.0 * A2 * K * K));
    // The anti-alias filter always has the coefficients of 1/tan(pi/16).
    EXPECT_NEAR (unit.antiAlias.b0, 0.165911f, 1e-6f);
    EXPECT_NEAR (unit.antiAlias.a1, -0.668179f, 1e-6f);
}

TEST (Distortion, DriveFilterFollowsTheRampAndThenRests)
{
    MDistortion unit;
    unit.updateDriveFilter (0.5f, 44100.0);
    const float designedA0 = unit.a0;
    unit.a0 = 123.0f;
    // While the ramp counts down, every call designs again, so the overwritten a0 is restored.
    unit.updateDriveFilter (0.5f, 44100.0); // ramp still moving: designs again
    EXPECT_EQ (unit.a0, designedA0);
    for (int i = 0; i < 441; ++i)
        unit.updateDriveFilter (0.5f, 44100.0);
    EXPECT_EQ (unit.driveRamp.countdown, 0);

    unit.a0 = 123.0f;
    unit.updateDriveFilter (0.5f, 44100.0); // at rest: nothing designed
    EXPECT_EQ (unit.a0, 123.0f);
    EXPECT_EQ (unit.designRate, 44100.0f);

    // At rest, a call for a different rate still redesigns and records that rate.
    unit.updateDriveFilter (0.5f, 96000.0); // at rest, but a design for another rate is redone
    EXPECT_NE (unit.a0, 123.0f);
    EXPECT_EQ (unit.designRate, 96000.0f);
    const float at96 = unit.a0;

    // A different drive value at rest also leads to a new design.
    unit.updateDriveFilter (0.25f, 96000.0);
    EXPECT_NE (unit.a0, at96);
    EXPECT_EQ (unit.designRate, 96000.0f);
}

TEST (Distortion, ANewRateDesignsBothFiltersForIt)
{
    // Whatever rate the unit ran at before, its designs for a rate are the
    // same: a unit moved from 44.1 kHz equals one that starts at 48 kHz.
    MDistortion moved, fresh;
    // 442 calls let the ramp rest before the unit is moved to 48 kHz.
    for (int i = 0; i < 442; ++i)
        moved.updateDriveFilter (0.6f, 44100.0);
    settle (moved, 0.3f, 100);
    moved.prepareForRate (48000.0);
    for (int i = 0; i < 442; ++i)
        fresh.updateDriveFilter (0.6f, 48000.0);
    fresh.prepareForRate (48000.0);
    EXPECT_EQ (moved.designRate, 48000.0f);
    EXPECT_EQ (moved.a0, fresh.a0);
    EXPECT_EQ (moved.b2, fresh.b2);
    EXPECT_EQ (moved.antiAlias.b0, fresh.antiAlias.b0);
    EXPECT_EQ (moved.antiAlias.a1, fresh.antiAlias.a1);
}

TEST (Distortion, RedesignClearsTheDriveFilterState)
{
    MDistortion unit;
    settle (unit, 0.7f, 10);
    // redesignAntiAliasFilter must zero both the drive filter's x1 and y1 and the anti-alias
    // filter's y1.
    unit.redesignAntiAliasFilter();
    EXPECT_EQ (unit.x1, 0.0f);
    EXPECT_EQ (unit.y1, 0.0f);
    EXPECT_EQ (unit.antiAlias.y1, 0.0f);
}

TEST (Distortion, BadSettingsGiveFiniteOutput)
{
    struct Case { float drive; float gain; float mix; };
    const Case cases[] = {
        { NAN, 1.0f, 1.0f }, { 1.01f, 1.0f, 1.0f }, { 5.0f, 1.0f, 1.0f }, { -3.0f, 1.0f, 1.0f },
        { INFINITY, 1.0f, 1.0f }, { 1.0f, NAN, 1.0f }, { 1.0f, INFINITY, 1.0f }, { 1.0f, 1e30f, 1.0f },
        { 1.0f, -INFINITY, 1.0f }, { 1.0f, 1.0f, NAN }, { 1.0f, 1.0f, -INFINITY }, { 1.0f, 1.0f, 1e9f },
    };
    for (const auto& c : cases)
    {
        MDistortion unit;
        std::mt19937 rng (2);
        std::uniform_real_distribution<float> dist (-1.0f, 1.0f);
        // The bad setting is applied again before every one of 3000 samples. Every output must be
        // finite and below 10 in magnitude.
        for (int i = 0; i < 3000; ++i)
        {
            unit.updateDriveFilter (c.drive, 44100.0);
            unit.setDistortionGain (c.gain);
            unit.setDistortionMix (c.mix);
            float x = dist (rng);
            unit.processDistortionSample (x);
            ASSERT_TRUE (std::isfinite (x)) << c.drive << " " << c.gain << " " << c.mix << " at " << i;
            ASSERT_LT (std::fabs (x), 10.0f);
        }
    }
}

TEST (Distortion, NonFiniteInputDoesNotPoisonTheUnit)
{
    MDistortion unit;
    for (float bad : { NAN, INFINITY, -INFINITY })
    {
        float x = bad;
        unit.processDistortionSample (x);
        for (int i = 0; i < 10; ++i)
        {
            float y = 0.25f;
            unit.processDistortionSample (y);
            // Only samples from the fourth on must be finite, so up to three outputs may still
            // carry the bad value.
            if (i > 2)
            {
                ASSERT_TRUE (std::isfinite (y)) << bad;
            }
        }
    }
}

TEST (Cabinet, ImpulseGivesTheScaledResponseThenSilence)
{
    MDistortion unit;
    for (int i = 0; i < 4500; ++i)
    {
        float x = i == 0 ? 1.0f : 0.0f;
        unit.processCabinetSample (x);
        // The expected output is the cabinet impulse scaled by 0.054, then zero past its length.
        const float expected = i < kCabinetImpulseLength ? 0.054f * kCabinetImpulse[i] : 0.0f;
        ASSERT_NEAR (x, expected, 2e-6f) << i;
    }
}

TEST (Cabinet, MatchesDirectConvolution)
{
    MDistortion unit;
    std::mt19937 rng (3);
    std::uniform_real_distribution<float> dist (-1.0f, 1.0f);
    std::vector<float> in (12000);
    for (auto& v : in)
        v = dist (rng);
    double worst = 0.0, peak = 0.0;
    for (size_t n = 0; n < in.size(); ++n)
    {
        float x = in[n];
        unit.processCabinetSample (x);
        double ref = 0.0;
        for (size_t k = 0; k < static_cast<size_t> (kCabinetImpulseLength) && k <= n; ++k)
            ref += static_cast<double> (kCabinetImpulse[k]) * (0.02f * in[n - k]);
        // The factors 0.02 and 2.7 multiply to the 0.054 of the impulse test. The worst error must
        // stay below 1e-5 of the reference's peak.
        ref *= 2.7;
        worst = std::max (worst, std::fabs (x - ref));
        peak = std::max (peak, std::fabs (ref));
    }
    EXPECT_LT (worst / peak, 1e-5);
}
