/*
 * Computes biquad filter coefficients from the well-known cookbook formulas. designBiquad takes a
 * type from 0 to 8: low-pass, high-pass, two band-passes, notch, all-pass, peaking, low shelf and
 * high shelf. It clamps the design inputs through usableDesign and divides every term by a0. It
 * writes the section only when the stability and finiteness tests pass, so a rejected design
 * leaves the previous coefficients in place. MBiquad::designLowHighPass covers types 0 and 1 only,
 * and also keeps its inputs, alpha and the raw terms in the object's members.
 */
#include "engine/dsp/MBiquad.h"

#include <algorithm>
#include <cmath>

namespace
{
    constexpr double kPi = 3.14159265358979323846;

    // Stored settings and odd host rates can ask for a corner at or past
    // Nyquist, or a Q of 0, where the cookbook terms turn unstable or divide
    // by zero. Far below the rate the float coefficients round onto the unit
    // circle. Keep both in a range where neither happens.
    bool usableDesign (double& frequencyHz, double sampleRate, double& q) noexcept
    {
        // The negated comparison also rejects a NaN rate. An infinite frequency gets through here
        // and is clamped to the top of the range.
        if (! (sampleRate > 0.0) || ! std::isfinite (sampleRate) || std::isnan (frequencyHz))
            return false;
        // At 44100 Hz the corner is kept between 4.41 Hz and 21609 Hz; a NaN Q becomes 1.
        frequencyHz = std::clamp (frequencyHz, 1.0e-4 * sampleRate, 0.49 * sampleRate);
        q = std::isnan (q) ? 1.0 : std::clamp (q, 0.01, 100.0);
        return true;
    }

    // Poles strictly inside the unit circle (the stability triangle).
    bool isStable (float a1, float a2) noexcept
    {
        // Example: a 1000 Hz low-pass at 44100 Hz with Q 0.7071 gives a1 ≈ -1.7991 and a2 ≈
        // 0.8175. Then 1 + a1 + a2 ≈ 0.018 stays positive and the design passes.
        return std::fabs (a2) < 1.0f && 1.0f + a1 + a2 > 0.0f && 1.0f - a1 + a2 > 0.0f;
    }
} // namespace

void designBiquad (MBiquadSection& section, int type, double frequencyHz, double sampleRate, double q,
                   double gainDb) noexcept
{
    // A bad type or rate returns before any write, so the section keeps what it held.
    if (type < 0 || type > 8 || ! usableDesign (frequencyHz, sampleRate, q))
        return;

    const double w0 = 2.0 * kPi * frequencyHz / sampleRate;
    const double cosW0 = std::cos (w0);
    const double sinW0 = std::sin (w0);
    const double alpha = sinW0 / (2.0 * q);

    double b0 = 0.0, b1 = 0.0, b2 = 0.0;
    // These denominator terms serve types 0 to 5; types 6 to 8 replace all three.
    double a0 = 1.0 + alpha, a1 = -2.0 * cosW0, a2 = 1.0 - alpha;

    if (type >= 6)
    {
        // Only types 6 to 8 use the gain, and a non-finite value counts as 0 dB. A is the square
        // root of the linear gain, so 6 dB gives A ≈ 1.413.
        if (! std::isfinite (gainDb))
            gainDb = 0.0;
        gainDb = std::clamp (gainDb, -120.0, 120.0);
        const double A = std::pow (10.0, gainDb / 40.0);
        const double twoSqrtAAlpha = 2.0 * std::sqrt (A) * alpha;

        if (type == 6)
        {
            b0 = 1.0 + alpha * A;
            b1 = -2.0 * cosW0;
            b2 = 1.0 - alpha * A;
            a0 = 1.0 + alpha / A;
            a1 = -2.0 * cosW0;
            a2 = 1.0 - alpha / A;
        }
        else if (type == 7)
        {
            b0 = A * ((A + 1.0) - (A - 1.0) * cosW0 + twoSqrtAAlpha);
            b1 = 2.0 * A * ((A - 1.0) - (A + 1.0) * cosW0);
            b2 = A * ((A + 1.0) - (A - 1.0) * cosW0 - twoSqrtAAlpha);
            a0 = (A + 1.0) + (A - 1.0) * cosW0 + twoSqrtAAlpha;
            a1 = -2.0 * ((A - 1.0) + (A + 1.0) * cosW0);
            a2 = (A + 1.0) + (A - 1.0) * cosW0 - twoSqrtAAlpha;
        }
        else
        {
            b0 = A * ((A + 1.0) + (A - 1.0) * cosW0 + twoSqrtAAlpha);
            b1 = -2.0 * A * ((A - 1.0) + (A + 1.0) * cosW0);
            b2 = A * ((A + 1.0) + (A - 1.0) * cosW0 - twoSqrtAAlpha);
            a0 = (A + 1.0) - (A - 1.0) * cosW0 + twoSqrtAAlpha;
            a1 = 2.0 * ((A - 1.0) - (A + 1.0) * cosW0);
            a2 = (A + 1.0) - (A - 1.0) * cosW0 - twoSqrtAAlpha;
        }

        // These three designs round their raw terms to float before dividing.
        b0 = static_cast<float> (b0);
        b1 = static_cast<float> (b1);
        b2 = static_cast<float> (b2);
        a0 = static_cast<float> (a0);
        a1 = static_cast<float> (a1);
        a2 = static_cast<float> (a2);
    }
    else
    {
        // Type 5 falls to the default branch and gives the all-pass, whose numerator mirrors the
        // denominator.
        switch (type)
        {
            case 0:
                b0 = (1.0 - cosW0) / 2.0;
                b1 = 1.0 - cosW0;
                b2 = (1.0 - cosW0) / 2.0;
                break;
            case 1:
                b0 = (1.0 + cosW0) / 2.0;
                b1 = -(1.0 + cosW0);
                b2 = (1.0 + cosW0) / 2.0;
                break;
            case 2:
                b0 = sinW0 / 2.0;
                b1 = 0.0;
                b2 = -sinW0 / 2.0;
                break;
            case 3:
                b0 = alpha;
                b1 = 0.0;
                b2 = -alpha;
                break;
            case 4:
                b0 = 1.0;
                b1 = -2.0 * cosW0;
                b2 = 1.0;
                break;
            default:
                b0 = 1.0 - alpha;
                b1 = -2.0 * cosW0;
                b2 = 1.0 + alpha;
                break;
        }
    }

    // Terms are divided in double and only then narrowed to float. The stability test runs on
    // those float values, which are the ones the section will actually use.
    const float na1 = static_cast<float> (a1 / a0);
    const float na2 = static_cast<float> (a2 / a0);
    const float nb0 = static_cast<float> (b0 / a0);
    const float nb1 = static_cast<float> (b1 / a0);
    const float nb2 = static_cast<float> (b2 / a0);
    if (! isStable (na1, na2) || ! std::isfinite (nb0) || ! std::isfinite (nb1) || ! std::isfinite (nb2))
        return;
    section.b0 = nb0;
    section.b1 = nb1;
    section.b2 = nb2;
    section.a1 = na1;
    section.a2 = na2;
}

// Uses the same formulas as types 0 and 1 above, but stores the clamped frequency, the Q, the
// gain, alpha and the raw terms in the object. It then writes the normalised coefficients without
// a stability test.
void MBiquad::designLowHighPass (int newType, double frequencyHz, double sampleRate, double q, double gainDb) noexcept
{
    if ((newType != 0 && newType != 1) || ! usableDesign (frequencyHz, sampleRate, q))
        return;

    frequency = static_cast<float> (frequencyHz);
    Q = static_cast<float> (q);
    gain = static_cast<float> (gainDb);
    type = newType;

    const double w0 = 2.0 * kPi * frequencyHz / sampleRate;
    const double cosW0 = std::cos (w0);
    alpha = std::sin (w0) / (2.0 * q);

    if (type == 0)
    {
        rawB0 = (1.0 - cosW0) / 2.0;
        rawB1 = 1.0 - cosW0;
        rawB2 = (1.0 - cosW0) / 2.0;
    }
    else
    {
        rawB0 = (1.0 + cosW0) / 2.0;
        rawB1 = -(1.0 + cosW0);
        rawB2 = (1.0 + cosW0) / 2.0;
    }
    rawA0 = 1.0 + alpha;
    rawA1 = -2.0 * cosW0;
    rawA2 = 1.0 - alpha;

    b0 = static_cast<float> (rawB0 / rawA0);
    b1 = static_cast<float> (rawB1 / rawA0);
    b2 = static_cast<float> (rawB2 / rawA0);
    a1 = static_cast<float> (rawA1 / rawA0);
    a2 = static_cast<float> (rawA2 / rawA0);
}
