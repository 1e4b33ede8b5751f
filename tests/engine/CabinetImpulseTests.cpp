/*
 * Checks the fixed cabinet impulse table kCabinetImpulse. It tests where the largest sample sits,
 * that every value is a whole step of 1/32768, that the tail is silent, and that the frequency
 * response matches a set of decibel points at a 44100 Hz rate.
 */
#include "engine/dsp/MCabinetImpulse.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>

TEST (CabinetImpulse, PeakSitsAtSixteenBehindANegativePreSwing)
{
    int peakAt = 0;
    for (int i = 0; i < kCabinetImpulseLength; ++i)
        if (std::fabs (kCabinetImpulse[i]) > std::fabs (kCabinetImpulse[peakAt]))
            peakAt = i;
    EXPECT_EQ (peakAt, 16);
    // The tolerance is one 65536th, half of one 16-bit step.
    EXPECT_NEAR (kCabinetImpulse[16], 0.98767f, 1.0f / 65536.0f);
    // Samples 0 to 8 lead the peak with a small negative swing, each between -0.05 and 0.
    for (int i = 0; i <= 8; ++i)
    {
        EXPECT_LT (kCabinetImpulse[i], 0.0f) << i;
        EXPECT_GT (kCabinetImpulse[i], -0.05f) << i;
    }
}

TEST (CabinetImpulse, ValuesAreSixteenBitAndTheTailIsSilent)
{
    for (int i = 0; i < kCabinetImpulseLength; ++i)
    {
        const float scaled = kCabinetImpulse[i] * 32768.0f;
        ASSERT_EQ (scaled, std::round (scaled)) << i;
    }
    // Index 4273 is the last sample at or above 1e-6 in magnitude; every later one is below it.
    EXPECT_GE (std::fabs (kCabinetImpulse[4273]), 1.0e-6f);
    for (int i = 4274; i < kCabinetImpulseLength; ++i)
        EXPECT_LT (std::fabs (kCabinetImpulse[i]), 1.0e-6f) << i;
}

TEST (CabinetImpulse, MagnitudeFollowsTheCabinetCurve)
{
    struct Point { double hz, db; };
    const Point points[] = {
        { 0.0, -14.0 },   { 100.0, 21.5 },  { 200.0, 27.1 },  { 500.0, 22.3 },    { 1000.0, 20.3 },   { 2000.0, 10.6 },
        { 3000.0, 19.1 }, { 5000.0, 1.6 },  { 8000.0, 0.4 },  { 10000.0, -17.0 }, { 15000.0, -35.8 }, { 20000.0, -52.7 },
    };
    for (const auto& p : points)
    {
        std::complex<double> sum = 0.0;
        for (int i = 0; i < kCabinetImpulseLength; ++i)
            sum += static_cast<double> (kCabinetImpulse[i]) * std::polar (1.0, -2.0 * 3.14159265358979323846 * p.hz * i / 44100.0);
        EXPECT_NEAR (20.0 * std::log10 (std::abs (sum)), p.db, 0.2) << p.hz << " Hz";
    }
}
