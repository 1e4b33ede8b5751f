#pragma once
// Process-wide conversion tables, velocity curves and the 4-point
// interpolation kernels used by voices and the distortion.

#include <cmath>
#include <cstdint>

constexpr int kCentsTableSize = 4801; // -2400..+2400 cents, 1 cent steps
constexpr int kGainTableSize = 6001;  // -60.00..0.00 dB, 0.01 dB steps

// Threads: any; written only while filling, with the values they already hold
extern float centsRatioTable[kCentsTableSize];
extern float dbGainTable[kGainTableSize];

extern const float kVelocityCurveWeak[128];
extern const float kVelocityCurveNormal[128];
extern const float kVelocityCurveLinear[128];

/** Fills both tables; idempotent and safe from any thread. The first engine
    calls it; every lookup below also works before that (the tables are
    filled at static initialisation too). */
// Threads: any
void fillLookupTables();

/** Frequency ratio of a pitch offset in semitones; whole cents inside two
    octaves (truncated toward 0 cents), the exact power outside. */
inline float semitonesToRatio (float semitones) noexcept
{
    if (semitones >= -24.0f && semitones <= 24.0f)
    {
        const int cents = static_cast<int> (semitones * -100.0f);
        return centsRatioTable[2400 - cents];
    }
    return std::pow (2.0f, semitones / 12.0f);
}

/** Linear gain of a level in dB; 0.01 dB steps between -60 and 0 dB. */
inline float dbToGain (float db) noexcept
{
    if (db >= -60.0f && db <= 0.0f)
    {
        const int hundredths = static_cast<int> (db * -100.0f);
        return dbGainTable[6000 - hundredths];
    }
    return std::pow (10.0f, db / 20.0f);
}

/** Velocity curve value 0..1: curve 0 Normal, 2 Linear, any other Weak.
    Velocities outside 0..127 are clamped. */
inline float velocityCurve (int curve, int velocity) noexcept
{
    const int v = velocity < 0 ? 0 : (velocity > 127 ? 127 : velocity);
    if (curve == 0)
        return kVelocityCurveNormal[v];
    if (curve == 2)
        return kVelocityCurveLinear[v];
    return kVelocityCurveWeak[v];
}

/** Value at frac (0 <= frac < 1) between y0 and y1; mode 0 linear,
    1 Catmull-Rom, 2 optimal 2x 4-point, any other mode 0. */
inline float interpolate4 (float frac, float ym1, float y0, float y1, float y2, int mode) noexcept
{
    switch (mode)
    {
        case 0:
            return (y1 - y0) * frac + y0;
        case 1:
            return ((((y0 - y1) * 3.0f - ym1 + y2) * 0.5f * frac + (2.0f * y1 + ym1) - (5.0f * y0 + y2) * 0.5f) * frac
                    + (y1 - ym1) * 0.5f) * frac + y0;
        case 2:
        {
            const float z = frac - 0.5f;
            const float e1 = y0 + y1, o1 = y1 - y0;
            const float e2 = ym1 + y2, o2 = y2 - ym1;
            const float c0 = e1 * 0.45868972f + e2 * 0.04131402f;
            const float c1 = o1 * 0.48068026f + o2 * 0.17577925f;
            const float c2 = e1 * -0.246185f + e2 * 0.24614027f;
            const float c3 = o1 * -0.36030924f + o2 * 0.10174986f;
            return ((c3 * z + c2) * z + c1) * z + c0;
        }
        default:
            return 0.0f;
    }
}
