#pragma once
// Audio benchmarks report the share of one core that a second of 44.1 kHz
// audio takes.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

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

/** Runs prepare (untimed), then a and b, each timed, once per iteration,
    and sets the counter name to the median over the iterations of b's time
    divided by a's. On a shared machine whose speed drifts, two neighbouring
    runs see the same speed, so the ratio holds where the separate times do
    not. The two take turns at going first, so neither always finds the
    caches as the other left them. */
template <class Prepare, class A, class B>
void measurePairedRatio (benchmark::State& state, const char* name, Prepare&& prepare, A&& a, B&& b)
{
    using Clock = std::chrono::steady_clock;
    std::vector<double> ratios;
    bool aFirst = true;
    for (auto _ : state)
    {
        prepare();
        double timeA = 0.0, timeB = 0.0;
        for (int turn = 0; turn < 2; ++turn)
        {
            const bool runA = (turn == 0) == aFirst;
            const auto start = Clock::now();
            if (runA)
                a();
            else
                b();
            (runA ? timeA : timeB) = secondsSince (start);
        }
        if (timeA > 0.0)
            ratios.push_back (timeB / timeA);
        aFirst = ! aFirst;
    }
    std::sort (ratios.begin(), ratios.end());
    state.counters[name] = ratios.empty() ? 0.0 : ratios[ratios.size() / 2];
}

} // namespace qtx::bench
