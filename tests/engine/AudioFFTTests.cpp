/*
 * Checks the real FFT against known spectra and against the direct DFT sum. forward takes n
 * samples and fills n/2+1 real and imaginary bins without scaling, and inverse turns those bins
 * back into n samples scaled by 1/n, so a round trip returns the input. Every test calls init with
 * the size before calling forward or inverse.
 */
#include "engine/fft/AudioFFT.h"

#include "tests/support/Signals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace
{
    using qtx::test::kPi;

    using qtx::test::randomSignal;
} // namespace

TEST (AudioFFT, ConstantHasOnlyADcBin)
{
    audiofft::R4Fft fft;
    fft.init (256);
    // 256 ones sum to 256 in bin 0, which shows that forward does not scale; the inverse then
    // giving back 1.0 shows that it divides by n.
    std::vector<float> x (256, 1.0f), re (129), im (129), back (256);
    fft.forward (x.data(), re.data(), im.data());
    EXPECT_FLOAT_EQ (re[0], 256.0f);
    for (size_t k = 0; k < 129; ++k)
    {
        if (k > 0)
        {
            EXPECT_NEAR (re[k], 0.0f, 1e-4f) << k;
        }
        EXPECT_NEAR (im[k], 0.0f, 1e-4f) << k;
    }
    fft.inverse (re.data(), im.data(), back.data());
    for (float v : back)
        EXPECT_NEAR (v, 1.0f, 1e-6f);
}

TEST (AudioFFT, ForwardMatchesTheDefiningSum)
{
    // The sizes include powers of four and powers of two that are not powers of four, such as 8
    // and 2048.
    for (size_t n : { 4u, 8u, 16u, 32u, 64u, 256u, 512u, 2048u })
    {
        audiofft::R4Fft fft;
        fft.init (n);
        // Seeded by the size, so each size gets a repeatable signal.
        const auto x = randomSignal (n, static_cast<unsigned> (n));
        std::vector<float> re (n / 2 + 1), im (n / 2 + 1);
        fft.forward (x.data(), re.data(), im.data());
        double worst = 0.0;
        for (size_t k = 0; k <= n / 2; ++k)
        {
            double sr = 0.0, si = 0.0;
            for (size_t t = 0; t < n; ++t)
            {
                // Reducing k*t modulo n keeps the angle within one turn, so the reference sum in
                // double stays accurate at large n.
                const double angle = -2.0 * kPi * static_cast<double> (k * t % n) / static_cast<double> (n);
                sr += x[t] * std::cos (angle);
                si += x[t] * std::sin (angle);
            }
            worst = std::max ({ worst, std::fabs (sr - re[k]), std::fabs (si - im[k]) });
        }
        // The allowed error grows with sqrt(n): 1.6e-4 at n = 256 and about 4.5e-4 at n = 2048.
        EXPECT_LT (worst, 1e-5 * std::sqrt (static_cast<double> (n))) << "n = " << n;
        // For real input, the DC and Nyquist bins must have imaginary parts of exactly zero.
        EXPECT_EQ (im[0], 0.0f);
        EXPECT_EQ (im[n / 2], 0.0f);
    }
}

TEST (AudioFFT, InverseUndoesForward)
{
    for (size_t n : { 4u, 8u, 128u, 256u, 1024u, 8192u })
    {
        audiofft::R4Fft fft;
        fft.init (n);
        const auto x = randomSignal (n, 7u + static_cast<unsigned> (n));
        std::vector<float> re (n / 2 + 1), im (n / 2 + 1), back (n);
        fft.forward (x.data(), re.data(), im.data());
        fft.inverse (re.data(), im.data(), back.data());
        for (size_t i = 0; i < n; ++i)
            ASSERT_NEAR (back[i], x[i], 2e-6f) << "n = " << n << " i = " << i;
    }
}

TEST (AudioFFT, InverseIgnoresImaginaryPartsOfDcAndNyquist)
{
    audiofft::R4Fft fft;
    fft.init (16);
    std::vector<float> re (9, 0.0f), im (9, 0.0f), a (16), b (16);
    re[0] = 16.0f;
    re[3] = 4.0f;
    im[5] = -2.0f;
    fft.inverse (re.data(), im.data(), a.data());
    // These values must not matter: the two outputs are compared for exact equality, not within a
    // tolerance.
    im[0] = 123.0f;
    im[8] = -55.0f;
    fft.inverse (re.data(), im.data(), b.data());
    for (size_t i = 0; i < 16; ++i)
        EXPECT_EQ (a[i], b[i]);
}

TEST (AudioFFT, CosineLandsInItsBin)
{
    const size_t n = 64;
    audiofft::R4Fft fft;
    fft.init (n);
    std::vector<float> x (n), re (n / 2 + 1), im (n / 2 + 1);
    for (size_t t = 0; t < n; ++t)
        x[t] = static_cast<float> (std::cos (2.0 * kPi * 5.0 * static_cast<double> (t) / n));
    fft.forward (x.data(), re.data(), im.data());
    // A unit cosine with exactly 5 cycles in 64 samples puts n/2 = 32 into bin 5 and, with no
    // leakage, nothing into bin 4.
    EXPECT_NEAR (re[5], 32.0f, 1e-4f);
    EXPECT_NEAR (im[5], 0.0f, 1e-4f);
    EXPECT_NEAR (re[4], 0.0f, 1e-4f);
}

TEST (AudioFFT, InitWithTheSameSizeKeepsTheTables)
{
    audiofft::R4Fft fft;
    fft.init (32);
    fft.init (32);
    // Only the size can be observed here: init with the same size keeps 32, and a new size
    // replaces it.
    EXPECT_EQ (fft.getSize(), 32u);
    fft.init (64);
    EXPECT_EQ (fft.getSize(), 64u);
}
