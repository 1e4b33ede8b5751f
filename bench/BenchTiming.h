#pragma once
// Audio benchmarks report the share of one core that a second of 44.1 kHz
// audio takes.

#include <benchmark/benchmark.h>

#include <chrono>

namespace qtx::bench
{

/** Sets the "core_pct" counter from the time the iterations took. */
inline void setCorePercent (benchmark::State& state, double elapsedSeconds, int framesPerIteration)
{
    const double secondsOfAudio = static_cast<double> (state.iterations()) * framesPerIteration / 44100.0;
    state.counters["core_pct"] = secondsOfAudio > 0.0 ? 100.0 * elapsedSeconds / secondsOfAudio : 0.0;
}

inline double secondsSince (std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
}

} // namespace qtx::bench
