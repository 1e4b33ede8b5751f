/*
 * Times semitonesToRatio on inputs swept from -23 to 23 semitones, then wrapped back to -23.
 */
#include "engine/MTables.h"

#include <benchmark/benchmark.h>

static void BM_SemitonesToRatio (benchmark::State& state)
{
    float s = -23.0f;
    for (auto _ : state)
    {
        benchmark::DoNotOptimize (semitonesToRatio (s));
        // Each call gets a new input, so one result can't be reused; about 3,500 steps cover the
        // range.
        s += 0.013f;
        if (s > 23.0f)
            s = -23.0f;
    }
}
BENCHMARK (BM_SemitonesToRatio);
