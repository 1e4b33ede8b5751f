// Designs the built-in speaker-cabinet impulse response and writes it as a
// C++ source file of float data.
//
//   qtx_make_cabinet_ir <output.cpp>
//
// The response is built from its magnitude at a dozen frequencies (44.1 kHz):
// the curve through them (monotone cubic in log frequency) becomes a
// minimum-phase response; all-pass dispersion at the low end brings its first
// peak down to 0.98767, and it is moved so that the peak sits at sample 16
// behind a small negative pre-swing. Alternating projections keep the
// magnitude on the curve while the time-domain constraints (length,
// pre-swing, peak height) hold exactly. A noise floor of about one 16-bit step
// runs to the cut; last, samples are rounded to 16 bits with a small
// correction that keeps the table's gains, and everything from sample 4274 on
// is silent. The whole design is deterministic.

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

namespace
{
    using Complex = std::complex<double>;

    constexpr double kPi = 3.14159265358979323846;
    constexpr double kRate = 44100.0;
    constexpr int kLength = 4352;
    constexpr int kSilentFrom = 4274;
    constexpr int kPeakIndex = 16;
    constexpr int kPreSwingEnd = 8; // samples 0..8
    constexpr double kPeak = 32364.0 / 32768.0; // 0.98767 on the 16-bit grid
    constexpr int kDesignSize = 32768;

    struct Point
    {
        double hz, db;
    };

    const Point kMagnitude[] = {
        { 0.0, -14.0 },    { 100.0, 21.5 },  { 200.0, 27.1 },  { 500.0, 22.3 },
        { 1000.0, 20.3 },  { 2000.0, 10.6 }, { 3000.0, 19.1 }, { 5000.0, 1.6 },
        { 8000.0, 0.4 },   { 10000.0, -17.0 }, { 15000.0, -35.8 }, { 20000.0, -52.7 },
    };
    constexpr int kPoints = sizeof (kMagnitude) / sizeof (kMagnitude[0]);

    double warp (double hz) { return std::log (hz + 30.0); }

    // Monotone cubic (Fritsch-Carlson) through the points, in log frequency;
    // straight continuation past the last point.
    double targetDb (double hz)
    {
        double x[kPoints], y[kPoints], d[kPoints], m[kPoints];
        for (int i = 0; i < kPoints; ++i)
        {
            x[i] = warp (kMagnitude[i].hz);
            y[i] = kMagnitude[i].db;
        }
        for (int i = 0; i + 1 < kPoints; ++i)
            d[i] = (y[i + 1] - y[i]) / (x[i + 1] - x[i]);
        m[0] = d[0];
        m[kPoints - 1] = d[kPoints - 2];
        for (int i = 1; i + 1 < kPoints; ++i)
        {
            if (d[i - 1] * d[i] <= 0.0)
            {
                m[i] = 0.0;
                continue;
            }
            const double h0 = x[i] - x[i - 1], h1 = x[i + 1] - x[i];
            const double w1 = 2.0 * h1 + h0, w2 = h1 + 2.0 * h0;
            m[i] = (w1 + w2) / (w1 / d[i - 1] + w2 / d[i]);
        }

        const double t = warp (hz);
        if (t >= x[kPoints - 1])
            return y[kPoints - 1] + d[kPoints - 2] * (t - x[kPoints - 1]);
        int i = 0;
        while (i + 2 < kPoints && t > x[i + 1])
            ++i;
        const double h = x[i + 1] - x[i];
        const double s = (t - x[i]) / h;
        const double h00 = (1 + 2 * s) * (1 - s) * (1 - s), h10 = s * (1 - s) * (1 - s);
        const double h01 = s * s * (3 - 2 * s), h11 = s * s * (s - 1);
        return h00 * y[i] + h10 * h * m[i] + h01 * y[i + 1] + h11 * h * m[i + 1];
    }

    void fft (std::vector<Complex>& a, bool inverse)
    {
        const size_t n = a.size();
        for (size_t i = 1, j = 0; i < n; ++i)
        {
            size_t bit = n >> 1;
            for (; j & bit; bit >>= 1)
                j ^= bit;
            j ^= bit;
            if (i < j)
                std::swap (a[i], a[j]);
        }
        for (size_t len = 2; len <= n; len <<= 1)
        {
            const double angle = (inverse ? 2.0 : -2.0) * kPi / static_cast<double> (len);
            const Complex wl (std::cos (angle), std::sin (angle));
            for (size_t i = 0; i < n; i += len)
            {
                Complex w (1.0);
                for (size_t k = 0; k < len / 2; ++k)
                {
                    const Complex u = a[i + k], v = a[i + k + len / 2] * w;
                    a[i + k] = u + v;
                    a[i + k + len / 2] = u - v;
                    w *= wl;
                }
            }
        }
        if (inverse)
            for (auto& v : a)
                v /= static_cast<double> (n);
    }

    std::vector<double> targetMagnitude()
    {
        std::vector<double> mag (kDesignSize);
        for (int k = 0; k <= kDesignSize / 2; ++k)
        {
            const double hz = kRate * k / kDesignSize;
            mag[k] = std::pow (10.0, targetDb (hz) / 20.0);
            if (k > 0)
                mag[kDesignSize - k] = mag[k];
        }
        return mag;
    }

    std::vector<double> minimumPhase (const std::vector<double>& mag)
    {
        const int n = kDesignSize;
        std::vector<Complex> c (n);
        for (int k = 0; k < n; ++k)
            c[k] = std::log (std::max (mag[k], 1e-12));
        fft (c, true);
        for (int i = 1; i < n / 2; ++i)
            c[i] *= 2.0;
        for (int i = n / 2 + 1; i < n; ++i)
            c[i] = 0.0;
        fft (c, false);
        for (auto& v : c)
            v = std::exp (v);
        fft (c, true);
        std::vector<double> h (n);
        for (int i = 0; i < n; ++i)
            h[i] = c[i].real();
        return h;
    }

    // Length, pre-swing and peak: the constraints that must hold exactly.
    void projectTime (std::vector<double>& h)
    {
        for (int i = kSilentFrom; i < kDesignSize; ++i)
            h[i] = 0.0;
        // A shallow dip, deepest in the middle of the pre-swing.
        for (int i = 0; i <= kPreSwingEnd; ++i)
            h[i] = std::clamp (h[i], -0.04, -0.001 - 0.006 * std::sin (kPi * (i + 1) / (kPreSwingEnd + 2)));
        for (int i = 0; i < kSilentFrom; ++i)
            if (i != kPeakIndex)
                h[i] = std::clamp (h[i], -0.97 * kPeak, 0.97 * kPeak);
        h[kPeakIndex] = kPeak;
    }

    void projectMagnitude (std::vector<double>& h, const std::vector<double>& mag)
    {
        std::vector<Complex> s (h.begin(), h.end());
        fft (s, false);
        for (int k = 0; k < kDesignSize; ++k)
        {
            const double a = std::abs (s[k]);
            s[k] = a > 1e-15 ? s[k] * (mag[k] / a) : Complex (mag[k]);
        }
        fft (s, true);
        for (int i = 0; i < kDesignSize; ++i)
            h[i] = s[i].real();
    }

    double gainDbAt (const std::vector<float>& h, double hz)
    {
        Complex sum = 0.0;
        for (size_t i = 0; i < h.size(); ++i)
            sum += static_cast<double> (h[i]) * std::polar (1.0, -2.0 * kPi * hz * static_cast<double> (i) / kRate);
        return 20.0 * std::log10 (std::abs (sum));
    }

    // Four second-order all-pass sections at 150 Hz delay the low end behind
    // the attack, as a cabinet's resonance does; their pole radius sets the
    // height of the first peak.
    std::vector<double> disperse (const std::vector<double>& h, double radius)
    {
        std::vector<Complex> s (h.begin(), h.end());
        fft (s, false);
        const double c = std::cos (2.0 * kPi * 150.0 / kRate);
        for (int k = 0; k < kDesignSize; ++k)
        {
            const Complex z1 = std::polar (1.0, -2.0 * kPi * k / kDesignSize);
            const Complex a = (radius * radius - 2.0 * radius * c * z1 + z1 * z1)
                              / (1.0 - 2.0 * radius * c * z1 + radius * radius * z1 * z1);
            s[k] *= a * a * a * a;
        }
        fft (s, true);
        std::vector<double> out (kDesignSize);
        for (int i = 0; i < kDesignSize; ++i)
            out[i] = s[i].real();
        return out;
    }

    int largestAt (const std::vector<double>& h, int from, int to)
    {
        int at = from;
        for (int i = from; i < to; ++i)
            if (std::fabs (h[i]) > std::fabs (h[at]))
                at = i;
        return at;
    }

    // Solves m x = v (n by n, row-major) by elimination with partial pivoting.
    std::vector<double> solve (std::vector<double> m, std::vector<double> v, int n)
    {
        for (int c = 0; c < n; ++c)
        {
            int pivot = c;
            for (int r = c + 1; r < n; ++r)
                if (std::fabs (m[r * n + c]) > std::fabs (m[pivot * n + c]))
                    pivot = r;
            for (int k = 0; k < n; ++k)
                std::swap (m[c * n + k], m[pivot * n + k]);
            std::swap (v[c], v[pivot]);
            for (int r = c + 1; r < n; ++r)
            {
                const double f = m[r * n + c] / m[c * n + c];
                for (int k = c; k < n; ++k)
                    m[r * n + k] -= f * m[c * n + k];
                v[r] -= f * v[c];
            }
        }
        std::vector<double> x (n);
        for (int r = n - 1; r >= 0; --r)
        {
            double sum = v[r];
            for (int k = r + 1; k < n; ++k)
                sum -= m[r * n + k] * x[k];
            x[r] = sum / m[r * n + r];
        }
        return x;
    }

    // Rounds to the 16-bit grid. Rounding alone moves the response at the
    // table frequencies by a few steps of the grid, which matters where the
    // response is small (DC, 20 kHz); a tiny correction spread over all
    // samples before rounding, refined a few times, takes that back.
    std::vector<float> quantise (const std::vector<double>& h, const std::vector<Complex>& goal)
    {
        // One real row per constraint, scaled to relative error; DC has no
        // imaginary part.
        std::vector<std::vector<double>> rows;
        std::vector<double> wanted;
        for (int p = 0; p < kPoints; ++p)
        {
            const double scale = 1.0 / std::abs (goal[p]);
            std::vector<double> re (kSilentFrom), im (kSilentFrom);
            for (int n = 0; n < kSilentFrom; ++n)
            {
                const double w = -2.0 * kPi * kMagnitude[p].hz * n / kRate;
                re[n] = std::cos (w) * scale;
                im[n] = std::sin (w) * scale;
            }
            rows.push_back (re);
            wanted.push_back (goal[p].real() * scale);
            if (kMagnitude[p].hz > 0.0)
            {
                rows.push_back (im);
                wanted.push_back (goal[p].imag() * scale);
            }
        }
        const int count = static_cast<int> (rows.size());
        std::vector<double> gram (count * count);
        for (int i = 0; i < count; ++i)
            for (int j = 0; j < count; ++j)
            {
                double sum = 0.0;
                for (int n = 0; n < kSilentFrom; ++n)
                    if (n != kPeakIndex) // the peak stays as it is
                        sum += rows[i][n] * rows[j][n];
                gram[i * count + j] = sum;
            }

        std::vector<double> target (h.begin(), h.begin() + kSilentFrom);
        std::vector<float> out (kLength, 0.0f), best;
        double bestWorst = 1e300;
        for (int pass = 0; pass < 200; ++pass)
        {
            for (int n = 0; n < kSilentFrom; ++n)
                out[n] = static_cast<float> (std::round (target[n] * 32768.0) / 32768.0);
            out[kPeakIndex] = static_cast<float> (kPeak);

            std::vector<double> miss (count);
            double worst = 0.0;
            for (int i = 0; i < count; ++i)
            {
                double sum = 0.0;
                for (int n = 0; n < kSilentFrom; ++n)
                    sum += rows[i][n] * out[n];
                miss[i] = wanted[i] - sum;
                worst = std::max (worst, std::fabs (miss[i]));
            }
            if (worst < bestWorst)
            {
                bestWorst = worst;
                best = out;
            }
            if (worst < 1e-3)
                break;
            const auto x = solve (gram, miss, count);
            for (int n = 0; n < kSilentFrom; ++n)
                if (n != kPeakIndex)
                    for (int i = 0; i < count; ++i)
                        target[n] += 0.5 * x[i] * rows[i][n];
        }
        std::fprintf (stderr, "largest relative miss after rounding: %.2e\n", bestWorst);
        return best;
    }
} // namespace

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf (stderr, "usage: %s <output.cpp>\n", argv[0]);
        return 2;
    }

    const auto mag = targetMagnitude();
    const auto hMin = minimumPhase (mag);

    // The radius whose first peak comes closest to the wanted height while
    // everything after it stays well below.
    double bestRadius = 0.99, bestMiss = 1e9;
    for (double r = 0.985; r <= 0.995; r += 0.0001)
    {
        const auto h = disperse (hMin, r);
        const int at = largestAt (h, 0, 64);
        double rest = 0.0;
        for (int i = 0; i < kSilentFrom; ++i)
            if (std::abs (i - at) > 1)
                rest = std::max (rest, std::fabs (h[i]));
        const double miss = std::fabs (h[at] - kPeak);
        if (h[at] > 0.0 && rest < 0.9 * kPeak && miss < bestMiss)
        {
            bestMiss = miss;
            bestRadius = r;
        }
    }
    auto dispersed = disperse (hMin, bestRadius);
    const int peakAt = largestAt (dispersed, 0, 64);
    std::fprintf (stderr, "all-pass radius %.4f: first peak %.5f at %d\n", bestRadius, dispersed[peakAt], peakAt);

    // Move the peak to sample 16; what wraps round is below the 16-bit grid.
    std::vector<double> h (kDesignSize, 0.0);
    const int shift = kPeakIndex - peakAt;
    for (int i = 0; i < kDesignSize; ++i)
        h[(i + shift + kDesignSize) % kDesignSize] = dispersed[i];

    for (int iteration = 0; iteration < 200; ++iteration)
    {
        projectTime (h);
        projectMagnitude (h, mag);
    }
    projectTime (h);

    // A measured response ends in the recording's noise floor, here about one
    // step of the 16-bit grid, fading a little towards the cut.
    {
        std::mt19937 rng (4274);
        std::normal_distribution<double> noise (0.0, 0.7 / 32768.0);
        for (int i = 64; i < kSilentFrom; ++i)
        {
            const double fade = i < 3800 ? 1.0 : 1.0 - 0.4 * (i - 3800) / double (kSilentFrom - 3800);
            h[i] += noise (rng) * fade;
        }
    }

    // The last time-domain step leaves the sum (the gain at DC) a little off,
    // and so does the noise;
    // a long, smooth bump over the decay puts it back without touching the
    // bands above a few tens of hertz.
    {
        double sum = 0.0;
        for (int i = 0; i < kSilentFrom; ++i)
            sum += h[i];
        const double wanted = std::pow (10.0, kMagnitude[0].db / 20.0) * (sum < 0.0 ? -1.0 : 1.0);
        const int from = 64, to = kSilentFrom - 64;
        double windowSum = 0.0;
        for (int i = from; i < to; ++i)
            windowSum += 0.5 - 0.5 * std::cos (2.0 * kPi * (i - from) / (to - from));
        for (int i = from; i < to; ++i)
            h[i] += (wanted - sum) * (0.5 - 0.5 * std::cos (2.0 * kPi * (i - from) / (to - from))) / windowSum;
    }

    // The goal at each table frequency: the wanted magnitude with the phase
    // the design arrived at.
    std::vector<Complex> goal;
    for (const auto& p : kMagnitude)
    {
        Complex sum = 0.0;
        for (int n = 0; n < kSilentFrom; ++n)
            sum += h[n] * std::polar (1.0, -2.0 * kPi * p.hz * n / kRate);
        goal.push_back (std::polar (std::pow (10.0, p.db / 20.0), std::arg (sum)));
    }

    std::vector<float> out = quantise (h, goal);
    // The response must reach its last sample: the convolver trims trailing
    // silence, and its partition depends on the length.
    if (out[kSilentFrom - 1] == 0.0f)
        out[kSilentFrom - 1] = (h[kSilentFrom - 1] < 0.0 ? -1.0f : 1.0f) / 32768.0f;

    std::vector<float> unquantised (h.begin(), h.begin() + kLength);
    for (const auto& p : kMagnitude)
        std::fprintf (stderr, "%7.0f Hz: target %6.1f dB, got %6.2f dB (before rounding %6.2f)\n", p.hz, p.db,
                      gainDbAt (out, p.hz), gainDbAt (unquantised, p.hz));

    FILE* f = std::fopen (argv[1], "w");
    if (f == nullptr)
    {
        std::perror (argv[1]);
        return 1;
    }
    std::fprintf (f, "// Generated by tools/cli/qtx_make_cabinet_ir.cpp; do not edit.\n");
    std::fprintf (f, "// Speaker-cabinet impulse response, 16-bit values at 44.1 kHz.\n\n");
    std::fprintf (f, "#include \"engine/dsp/MCabinetImpulse.h\"\n\n");
    std::fprintf (f, "alignas (32) const float kCabinetImpulse[kCabinetImpulseLength] = {\n");
    for (int i = 0; i < kLength; i += 8)
    {
        std::fprintf (f, "   ");
        for (int j = i; j < i + 8 && j < kLength; ++j)
        {
            char text[32];
            std::snprintf (text, sizeof (text), "%.9g", out[j] == 0.0f ? 0.0 : static_cast<double> (out[j]));
            const bool plain = std::strpbrk (text, ".e") == nullptr;
            std::fprintf (f, " %s%sf,", text, plain ? ".0" : "");
        }
        std::fprintf (f, "\n");
    }
    std::fprintf (f, "};\n");
    std::fclose (f);
    return 0;
}
