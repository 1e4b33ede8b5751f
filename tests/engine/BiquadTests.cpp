/*
 * Checks the biquad designs and how a section processes samples. designBiquad fills an
 * MBiquadSection's coefficients for nine numbered filter types. The tests read those coefficients
 * back through gainAt, which evaluates the transfer function on the unit circle, and through
 * isStable, which tests the pole conditions. Other tests pin the exact float values of the
 * normalised low-pass terms and show that redesigning leaves a direct-form-one section's history
 * in place. They also show that unknown types or unusable rates leave the coefficients as they
 * were, and that degenerate corners still give finite, stable filters. MBiquad's designLowHighPass
 * also stores its settings and its unnormalised double terms.
 */
#include "engine/dsp/MBiquad.h"
#include "tests/support/Signals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>

namespace
{
    using qtx::test::kPi;

    // Magnitude of the stored coefficients' response at a frequency.
    template <typename Filter>
    double gainAt (const Filter& f, double hz, double rate)
    {
        // z1 is z^-1 at the test frequency. For hz = 0 it is 1, so the gain reduces to (b0 + b1 +
        // b2) / (1 + a1 + a2); at hz = rate / 2 it is -1.
        const std::complex<double> z1 = std::polar (1.0, -2.0 * kPi * hz / rate);
        const std::complex<double> z2 = z1 * z1;
        const auto num = double (f.b0) + double (f.b1) * z1 + double (f.b2) * z2;
        // The leading denominator term is fixed at 1, so the stored coefficients must already be
        // divided by a0.
        const auto den = 1.0 + double (f.a1) * z1 + double (f.a2) * z2;
        return std::abs (num / den);
    }

    // Strict triangle conditions on a1 and a2 that put both poles inside the unit circle. A NaN
    // coefficient fails every comparison, so it also counts as unstable.
    template <typename Filter>
    bool isStable (const Filter& f)
    {
        return std::fabs (f.a2) < 1.0f && 1.0f + f.a1 + f.a2 > 0.0f && 1.0f - f.a1 + f.a2 > 0.0f;
    }
} // namespace

TEST (Biquad, UndesignedSectionOutputsZero)
{
    // A value-initialised section has all coefficients and history at zero, so any input gives
    // zero.
    MBiquadSection section {};
    for (float x : { 1.0f, -0.5f, 3.0f })
        EXPECT_EQ (section.processBiquadSample (x), 0.0f);
    MBiquad biquad;
    // A default MBiquad starts as type 1 with frequency 0 and, like the bare section, outputs zero
    // until it is designed.
    EXPECT_EQ (biquad.type, 1);
    EXPECT_EQ (biquad.frequency, 0.0f);
    EXPECT_EQ (biquad.processBiquadSample (1.0f), 0.0f);
}

TEST (Biquad, DesignsHaveTheirDefiningGains)
{
    const double rate = 44100.0, f0 = 1000.0;
    // 10^(6/20) is about 1.995, the linear gain that matches the 6.0 dB passed to every design
    // below.
    const double shelfGain = std::pow (10.0, 6.0 / 20.0); // +6 dB
    struct Case { int type; double q; double hz; double expected; const char* what; };
    // With Q = 1 the low-pass gain at the corner equals Q. With Q = 4 the type 2 band-pass peaks
    // at 4, while type 3 peaks at 1. Entries at 22050 Hz are Nyquist for the 44100 Hz rate.
    const Case cases[] = {
        { 0, 1.0, 0.0, 1.0, "low-pass at DC" },
        { 0, 1.0, 22050.0, 0.0, "low-pass at Nyquist" },
        { 0, 1.0, f0, 1.0, "low-pass at the corner (gain Q)" },
        { 1, 1.0, 0.0, 0.0, "high-pass at DC" },
        { 1, 1.0, 22050.0, 1.0, "high-pass at Nyquist" },
        { 2, 4.0, f0, 4.0, "band-pass peak gain Q" },
        { 3, 4.0, f0, 1.0, "band-pass 0 dB peak" },
        { 3, 4.0, 0.0, 0.0, "band-pass at DC" },
        { 4, 1.0, f0, 0.0, "notch at the centre" },
        { 4, 1.0, 0.0, 1.0, "notch at DC" },
        { 5, 1.0, 300.0, 1.0, "all-pass" },
        { 5, 1.0, 7000.0, 1.0, "all-pass" },
        { 6, 1.0, f0, shelfGain, "peaking at the centre" },
        { 6, 1.0, 0.0, 1.0, "peaking at DC" },
        { 7, 0.7, 0.0, shelfGain, "low shelf at DC" },
        { 7, 0.7, 22050.0, 1.0, "low shelf at Nyquist" },
        { 8, 0.7, 0.0, 1.0, "high shelf at DC" },
        { 8, 0.7, 22050.0, shelfGain, "high shelf at Nyquist" },
    };
    for (const auto& c : cases)
    {
        MBiquadSection section {};
        designBiquad (section, c.type, f0, rate, c.q, 6.0);
        // The tolerance becomes relative above a gain of 1; for the 1.995 shelf cases it widens to
        // about 4e-5.
        EXPECT_NEAR (gainAt (section, c.hz, rate), c.expected, 2e-5 * std::max (1.0, c.expected)) << c.what;
        EXPECT_TRUE (isStable (section)) << c.what;
    }
}

TEST (Biquad, LowPassCoefficientsAreTheNormalisedCookbookTerms)
{
    MBiquadSection section {};
    designBiquad (section, 0, 1000.0, 44100.0, 1.0, 0.0);
    // w0 = 2π·1000/44100 ≈ 0.1425 and, with Q = 1, alpha = sin(w0)/2. The terms are formed in
    // double and rounded to float once, and exact equality depends on that single rounding.
    const double w0 = 2.0 * kPi * 1000.0 / 44100.0, alpha = std::sin (w0) / 2.0, a0 = 1.0 + alpha;
    EXPECT_EQ (section.b0, static_cast<float> ((1.0 - std::cos (w0)) / 2.0 / a0));
    EXPECT_EQ (section.b1, static_cast<float> ((1.0 - std::cos (w0)) / a0));
    EXPECT_EQ (section.b2, section.b0);
    EXPECT_EQ (section.a1, static_cast<float> (-2.0 * std::cos (w0) / a0));
    EXPECT_EQ (section.a2, static_cast<float> ((1.0 - alpha) / a0));
}

TEST (Biquad, DesignKeepsTheStateAndStepsInDirectFormOne)
{
    MBiquadSection section {};
    section.y1 = 0.25f;
    section.x1 = 0.5f;
    // Designing must not clear the history set above, so a redesign keeps the filter's past
    // samples.
    designBiquad (section, 0, 1000.0, 44100.0, 1.0, 0.0);
    EXPECT_EQ (section.y1, 0.25f);
    EXPECT_EQ (section.x1, 0.5f);

    // With x2 and y2 still zero, the direct-form-one sum b0·x + b1·x1 + b2·x2 − a1·y1 − a2·y2
    // reduces to these three terms.
    const float expected = section.b0 * 1.0f + section.b1 * 0.5f - section.a1 * 0.25f;
    EXPECT_EQ (section.processBiquadSample (1.0f), expected);
    // After the step each history pair shifts: the old x1 and y1 move to x2 and y2, and the new
    // input and output become x1 and y1.
    EXPECT_EQ (section.x2, 0.5f);
    EXPECT_EQ (section.x1, 1.0f);
    EXPECT_EQ (section.y2, 0.25f);
    EXPECT_EQ (section.y1, expected);
}

TEST (Biquad, UnknownTypesAndUnusableRatesLeaveTheSection)
{
    MBiquadSection designed {};
    designBiquad (designed, 0, 1000.0, 44100.0, 1.0, 0.0);
    struct Case { int type; double hz; double rate; };
    // Types 9 and -1 lie outside 0 to 8. A zero, negative, NaN or infinite rate, or a NaN
    // frequency, gives no usable w0.
    const Case cases[] = {
        { 9, 1000.0, 44100.0 }, { -1, 1000.0, 44100.0 }, { 0, NAN, 44100.0 },
        { 0, 1000.0, 0.0 }, { 0, 1000.0, -44100.0 }, { 0, 1000.0, NAN }, { 0, 1000.0, INFINITY },
    };
    for (const auto& c : cases)
    {
        // Each case starts from the same low-pass copy, so an unchanged b0, a1 and a2 shows the
        // call left the coefficients as they were.
        MBiquadSection section = designed;
        designBiquad (section, c.type, c.hz, c.rate, 1.0, 0.0);
        EXPECT_EQ (section.b0, designed.b0);
        EXPECT_EQ (section.a1, designed.a1);
        EXPECT_EQ (section.a2, designed.a2);
    }
}

TEST (Biquad, CornersPastNyquistAndBadQStayStable)
{
    struct Case { int type; double hz; double rate; double q; double gainDb; };
    // The cases cover a corner above Nyquist (20000 Hz at a 32000 Hz rate, where Nyquist is 16000
    // Hz) and huge, negative and zero frequencies. They also cover zero, negative and NaN Q, and
    // NaN, huge or infinite gains.
    const Case cases[] = {
        { 0, 20000.0, 32000.0, 1.0, 0.0 },  // top of the cutoff knob at a low host rate
        { 1, 20000.0, 22050.0, 1.0, 0.0 },
        { 0, 1.0e12, 44100.0, 1.0, 0.0 },
        { 1, -500.0, 44100.0, 1.0, 0.0 },
        { 0, 0.0, 44100.0, 1.0, 0.0 },
        { 0, 1000.0, 44100.0, 0.0, 0.0 },
        { 1, 1000.0, 44100.0, -3.0, 0.0 },
        { 2, 1000.0, 44100.0, NAN, 0.0 },
        { 6, 1000.0, 44100.0, 1.0, NAN },
        { 7, 1000.0, 44100.0, 1.0, 1.0e9 },
        { 8, INFINITY, 44100.0, 1.0, -INFINITY },
    };
    for (const auto& c : cases)
    {
        MBiquadSection section {};
        designBiquad (section, c.type, c.hz, c.rate, c.q, c.gainDb);
        EXPECT_TRUE (std::isfinite (section.b0) && std::isfinite (section.b1) && std::isfinite (section.b2))
            << c.type << " " << c.hz << " " << c.q;
        // This also checks a1 and a2 for finiteness, since a NaN in either fails isStable.
        EXPECT_TRUE (isStable (section)) << c.type << " " << c.hz << " " << c.q;
    }
}

TEST (Biquad, LowHighPassStoresItsDesign)
{
    MBiquad biquad;
    biquad.y1 = 0.125f;
    // Q is passed and stored as a float, so alpha below is computed from double(Q) rather than
    // from the exact square root of one half.
    biquad.designLowHighPass (0, 12000.0, 44100.0, 0.70710677f, 0.0);
    EXPECT_EQ (biquad.type, 0);
    EXPECT_EQ (biquad.frequency, 12000.0f);
    EXPECT_EQ (biquad.Q, 0.70710677f);
    EXPECT_EQ (biquad.y1, 0.125f);
    const double w0 = 2.0 * kPi * 12000.0 / 44100.0;
    EXPECT_DOUBLE_EQ (biquad.alpha, std::sin (w0) / (2.0 * double (0.70710677f)));
    // The raw terms are unnormalised doubles. The stored float coefficients are these divided by
    // rawA0, as the b1 check shows.
    EXPECT_DOUBLE_EQ (biquad.rawA0, 1.0 + biquad.alpha);
    EXPECT_DOUBLE_EQ (biquad.rawA1, -2.0 * std::cos (w0));
    EXPECT_DOUBLE_EQ (biquad.rawA2, 1.0 - biquad.alpha);
    EXPECT_EQ (biquad.b1, static_cast<float> (biquad.rawB1 / biquad.rawA0));
    EXPECT_NEAR (gainAt (biquad, 0.0, 44100.0), 1.0, 1e-5);

    biquad.designLowHighPass (1, 150.0, 44100.0, 0.70710677f, 0.0);
    EXPECT_EQ (biquad.type, 1);
    // The 150 Hz high-pass blocks DC and passes Nyquist at unity.
    EXPECT_NEAR (gainAt (biquad, 0.0, 44100.0), 0.0, 1e-6);
    EXPECT_NEAR (gainAt (biquad, 22050.0, 44100.0), 1.0, 1e-5);

    // b0 is saved to show that the rejected call below leaves the high-pass coefficients intact.
    const float b0 = biquad.b0;
    biquad.designLowHighPass (2, 500.0, 44100.0, 1.0, 0.0); // undefined type: kept
    EXPECT_EQ (biquad.type, 1);
    EXPECT_EQ (biquad.b0, b0);
}
