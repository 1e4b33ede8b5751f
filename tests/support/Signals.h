#pragma once
// Reproducible test signals for the DSP tests and benchmarks.

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

namespace qtx::test
{

inline constexpr double kPi = 3.14159265358979323846;

/** n samples of uniform noise in -amplitude..amplitude from a seed. */
inline std::vector<float> randomSignal (size_t n, unsigned seed, float amplitude = 1.0f)
{
    std::mt19937 rng (seed);
    std::uniform_real_distribution<float> dist (-amplitude, amplitude);
    std::vector<float> x (n);
    for (auto& v : x)
        v = dist (rng);
    return x;
}

/** x convolved with h in double precision, as long as x: the reference the
    fast convolvers are checked against. */
inline std::vector<double> directConvolution (const std::vector<float>& x, const std::vector<float>& h)
{
    std::vector<double> y (x.size(), 0.0);
    for (size_t n = 0; n < x.size(); ++n)
        for (size_t k = 0; k < h.size() && k <= n; ++k)
            y[n] += static_cast<double> (h[k]) * x[n - k];
    return y;
}

/** Largest error of y against the reference, relative to the reference's peak. */
inline double relativeError (const std::vector<float>& y, const std::vector<double>& reference)
{
    double error = 0.0, peak = 0.0;
    for (size_t i = 0; i < y.size(); ++i)
    {
        error = std::max (error, std::fabs (y[i] - reference[i]));
        peak = std::max (peak, std::fabs (reference[i]));
    }
    return error / peak;
}

} // namespace qtx::test
