#pragma once
// Reproducible test signals for the DSP tests and benchmarks.

#include <random>
#include <vector>

namespace qtx::test
{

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

} // namespace qtx::test
