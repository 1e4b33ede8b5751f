/*
 * init builds the bit-reversal swap pairs, the radix-4 twiddles and the split twiddles for one
 * length n; forward and inverse reuse them and the shared work array, so init comes first and one
 * object serves one call at a time. forward packs even samples as real parts and odd samples as
 * imaginary parts of n/2 complex values, transforms them and splits the result into n/2 + 1 real
 * bins. inverse merges the bins back, transforms backward and rescales. While size is 0 both
 * return at once and leave their outputs untouched.
 */
#include "engine/fft/AudioFFT.h"

#include <cmath>

namespace audiofft
{

namespace
{
    constexpr double kPi = 3.14159265358979323846;
}

void R4Fft::init (size_t n)
{
    // Repeating the current length keeps every table, so init can run before each use without
    // reallocating.
    if (n == size)
        return;
    // Fewer than 4 reals or a non-power of two leaves size 0, so forward and inverse do nothing.
    if (n < 4 || (n & (n - 1)) != 0)
    {
        size = 0;
        return;
    }

    size = n;
    const size_t m = n / 2; // complex points
    int bits = 0;
    while ((size_t { 1 } << bits) < m)
        ++bits;
    // An odd bit count, e.g. n = 16, m = 8, bits = 3, means one radix-2 stage runs first so that
    // every later stage is radix-4.
    oddPowerOfTwo = (bits % 2) != 0;

    indexTable.clear();
    for (size_t i = 0; i < m; ++i)
    {
        size_t r = 0;
        for (int b = 0; b < bits; ++b)
            if (i & (size_t { 1 } << b))
                r |= size_t { 1 } << (bits - 1 - b);
        // Each pair is stored once, from its lower index, so the swap loop does not undo itself;
        // for m = 4 the only pair is (1, 2).
        if (i < r)
        {
            indexTable.push_back (static_cast<int32_t> (i));
            indexTable.push_back (static_cast<int32_t> (r));
        }
    }

    tables.clear();
    // Each stage of length 4s stores s entries of six doubles, w^p for p = 1..3 with w = e^(-2 pi
    // i k / (4s)); complexTransform walks them in the same stage order.
    for (size_t s = oddPowerOfTwo ? 2 : 1; s * 4 <= m; s *= 4)
    {
        for (size_t k = 0; k < s; ++k)
        {
            for (int p = 1; p <= 3; ++p)
            {
                const double angle = -2.0 * kPi * static_cast<double> (p * k) / static_cast<double> (4 * s);
                tables.push_back (std::cos (angle));
                tables.push_back (std::sin (angle));
            }
        }
    }

    splitTable.resize (m);
    for (size_t k = 0; k < m / 2; ++k)
    {
        // Entries cover k < m/2 only; k = m/2 (angle pi/2) is supplied as cos 0, sin 1 where it is
        // used.
        const double angle = 2.0 * kPi * static_cast<double> (k) / static_cast<double> (n);
        splitTable[2 * k] = std::cos (angle);
        splitTable[2 * k + 1] = std::sin (angle);
    }

    work.assign (n, 0.0);
}

void R4Fft::complexTransform (bool backward) noexcept
{
    double* a = work.data();
    const size_t m = size / 2;

    for (size_t p = 0; p < indexTable.size(); p += 2)
    {
        const size_t i = 2 * static_cast<size_t> (indexTable[p]);
        const size_t j = 2 * static_cast<size_t> (indexTable[p + 1]);
        const double re = a[i], im = a[i + 1];
        a[i] = a[j];
        a[i + 1] = a[j + 1];
        a[j] = re;
        a[j + 1] = im;
    }

    size_t s = 1;
    if (oddPowerOfTwo)
    {
        for (size_t i = 0; i < 2 * m; i += 4)
        {
            const double r0 = a[i], i0 = a[i + 1], r1 = a[i + 2], i1 = a[i + 3];
            a[i] = r0 + r1;
            a[i + 1] = i0 + i1;
            a[i + 2] = r0 - r1;
            a[i + 3] = i0 - i1;
        }
        s = 2;
    }

    // Radix-4 stages: four consecutive transforms of length s become one of
    // length 4s. Backward transforms use the conjugate twiddles.
    const double sign = backward ? -1.0 : 1.0;
    const double* tw = tables.data();
    for (; s * 4 <= m; s *= 4)
    {
        for (size_t g = 0; g < m; g += 4 * s)
        {
            for (size_t k = 0; k < s; ++k)
            {
                const double w1r = tw[6 * k], w1i = sign * tw[6 * k + 1];
                const double w2r = tw[6 * k + 2], w2i = sign * tw[6 * k + 3];
                const double w3r = tw[6 * k + 4], w3i = sign * tw[6 * k + 5];
                // After bit reversal the four length-s blocks of a group hold the samples with
                // residues 0, 2, 1, 3 mod 4, which is why x1 takes w^2 and x2 takes w.
                double* x0 = a + 2 * (g + k);
                double* x1 = x0 + 2 * s;
                double* x2 = x1 + 2 * s;
                double* x3 = x2 + 2 * s;
                // t1 = w^2 x1, t2 = w x2, t3 = w^3 x3
                const double t1r = w2r * x1[0] - w2i * x1[1], t1i = w2r * x1[1] + w2i * x1[0];
                const double t2r = w1r * x2[0] - w1i * x2[1], t2i = w1r * x2[1] + w1i * x2[0];
                const double t3r = w3r * x3[0] - w3i * x3[1], t3i = w3r * x3[1] + w3i * x3[0];
                const double ar = x0[0] + t1r, ai = x0[1] + t1i;
                const double br = x0[0] - t1r, bi = x0[1] - t1i;
                const double cr = t2r + t3r, ci = t2i + t3i;
                const double dr = t2r - t3r, di = t2i - t3i;
                x0[0] = ar + cr;
                x0[1] = ai + ci;
                x2[0] = ar - cr;
                x2[1] = ai - ci;
                // forward: x1 = b - i d, x3 = b + i d; backward the other way round
                x1[0] = br + sign * di;
                x1[1] = bi - sign * dr;
                x3[0] = br - sign * di;
                x3[1] = bi + sign * dr;
            }
        }
        tw += 6 * s;
    }
}

void R4Fft::forward (const float* data, float* re, float* im) noexcept
{
    if (size == 0)
        return;
    const size_t n = size, m = n / 2;
    // Consecutive reals become one complex value: z[i] = x[2i] + i x[2i+1].
    for (size_t i = 0; i < n; ++i)
        work[i] = data[i];

    complexTransform (false);

    const double* z = work.data();
    // For real input E[0] and O[0] are real, so X[0] = E0 + O0 and X[m] = E0 - O0, both with no
    // imaginary part.
    re[0] = static_cast<float> (z[0] + z[1]);
    im[0] = 0.0f;
    re[m] = static_cast<float> (z[0] - z[1]);
    im[m] = 0.0f;

    // X[k] = E[k] + W^k O[k] with E, O the spectra of the even and odd samples.
    for (size_t k = 1; k <= m / 2; ++k)
    {
        // At k = m/2, j equals k and both writes below store the same value, re = Re z and im =
        // -Im z.
        const size_t j = m - k;
        const double zkr = z[2 * k], zki = z[2 * k + 1];
        const double zjr = z[2 * j], zji = z[2 * j + 1];
        const double er = 0.5 * (zkr + zjr), ei = 0.5 * (zki - zji);
        const double or_ = 0.5 * (zki + zji), oi = -0.5 * (zkr - zjr);
        // W^k = cos - i sin for the forward sign
        const double c = k < m / 2 ? splitTable[2 * k] : 0.0;
        const double sn = k < m / 2 ? splitTable[2 * k + 1] : 1.0;
        const double tr = c * or_ + sn * oi;
        const double ti = c * oi - sn * or_;
        re[k] = static_cast<float> (er + tr);
        im[k] = static_cast<float> (ei + ti);
        // X[m - k] = conj (E[k] - W^k O[k])
        re[j] = static_cast<float> (er - tr);
        im[j] = static_cast<float> (-(ei - ti));
    }
}

void R4Fft::inverse (const float* re, const float* im, float* data) noexcept
{
    if (size == 0)
        return;
    const size_t n = size, m = n / 2;
    double* z = work.data();

    // Only the real parts of bins 0 and m are read: E[0] = (X0 + Xm) / 2 goes to the real part and
    // O[0] = (X0 - Xm) / 2 to the imaginary part.
    const double x0 = re[0], xm = re[m];
    z[0] = 0.5 * (x0 + xm);
    z[1] = 0.5 * (x0 - xm);

    for (size_t k = 1; k <= m / 2; ++k)
    {
        const size_t j = m - k;
        const double xkr = re[k], xki = im[k];
        const double xjr = re[j], xji = im[j];
        // E[k] = (X[k] + conj X[m-k]) / 2, W^k O[k] = (X[k] - conj X[m-k]) / 2
        const double er = 0.5 * (xkr + xjr), ei = 0.5 * (xki - xji);
        const double pr = 0.5 * (xkr - xjr), pi = 0.5 * (xki + xji);
        const double c = k < m / 2 ? splitTable[2 * k] : 0.0;
        const double sn = k < m / 2 ? splitTable[2 * k + 1] : 1.0;
        // O[k] = p * conj (W^k) = p * (c + i sn)
        const double or_ = pr * c - pi * sn, oi = pr * sn + pi * c;
        // Z[k] = E[k] + i O[k], Z[m-k] = conj (E[k]) + i conj (O[k])
        z[2 * k] = er - oi;
        z[2 * k + 1] = ei + or_;
        z[2 * j] = er + oi;
        z[2 * j + 1] = -ei + or_;
    }

    complexTransform (true);

    // The backward complex transform returns m times the packed values, so dividing by m gives the
    // samples back.
    const double scale = 1.0 / static_cast<double> (m);
    for (size_t i = 0; i < n; ++i)
        data[i] = static_cast<float> (work[i] * scale);
}

} // namespace audiofft
