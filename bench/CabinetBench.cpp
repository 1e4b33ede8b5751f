#include "bench/BenchTiming.h"
#include "engine/dsp/MCabinetImpulse.h"
#include "engine/dsp/MDistortion.h"
#include "engine/fft/ConvolverBuffers.h"
#include "platform/FloatingPoint.h"
#include "tests/support/Signals.h"

#include <benchmark/benchmark.h>
#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <random>
#include <vector>

// The cabinet run one sample at a time against two reference points fed the
// same way with the same response: the framework's zero-latency convolution
// and a direct convolution. Figures are per second of 44.1 kHz stereo
// ("core_pct": share of one core).

namespace
{
    constexpr int kFrames = 4410;
    constexpr int kTaps = 4274; // the non-silent part of the response

    std::vector<float> noise (size_t n, unsigned seed) { return qtx::test::randomSignal (n, seed, 0.5f); }
    using qtx::bench::secondsSince;
    using qtx::bench::setCorePercent;

    // Direct convolution over a history kept twice, so the taps always meet
    // one contiguous stretch of input.
    struct DirectConvolution
    {
        DirectConvolution() : reversedTaps (kTaps), history (2 * kTaps, 0.0f)
        {
            for (int k = 0; k < kTaps; ++k)
                reversedTaps[k] = kCabinetImpulse[kTaps - 1 - k];
        }

        template <bool vectorised>
        float process (float x) noexcept
        {
            history[position] = x;
            history[position + kTaps] = x;
            position = position + 1 == kTaps ? 0 : position + 1;
            // history[position .. position + kTaps - 1] runs from the oldest
            // sample to the newest.
            const float* h = history.data() + position;
            if constexpr (vectorised)
                return fftconvolver::dotProduct (reversedTaps.data(), h, kTaps);
            float sum = 0.0f;
            for (int k = 0; k < kTaps; ++k)
                sum += reversedTaps[k] * h[k];
            return sum;
        }

        std::vector<float> reversedTaps;
        std::vector<float> history;
        int position = 0;
    };
} // namespace

static void BM_CabinetOneSampleAtATime (benchmark::State& state)
{
    qtx::platform::ScopedFlushToZero ftz;
    auto units = std::make_unique<MDistortion[]> (2);
    const auto left = noise (kFrames, 1), right = noise (kFrames, 2);
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state)
    {
        float sum = 0.0f;
        for (int i = 0; i < kFrames; ++i)
        {
            float l = left[i], r = right[i];
            units[0].processCabinetSample (l);
            units[1].processCabinetSample (r);
            sum += l + r;
        }
        benchmark::DoNotOptimize (sum);
    }
    setCorePercent (state, secondsSince (start), kFrames);
}
BENCHMARK (BM_CabinetOneSampleAtATime);

// The time of every stereo frame through the cabinet, called one sample at a
// time as the rack calls it, in ns (each includes the clock reads, about
// 20-40 ns): mean, 99.9th percentile and worst frame of one pass over 20 s of
// audio, as a host would see them; and the worst frame when each frame counts
// its fastest of three passes over the same input by new units, which leaves
// out the preemptions of a busy machine unless one hits the same frame in
// every pass.
static void BM_CabinetFrameTimes (benchmark::State& state)
{
    qtx::platform::ScopedFlushToZero ftz;
    constexpr int kTimedFrames = 20 * 44100;
    constexpr int kPasses = 3;
    const auto left = noise (kTimedFrames, 1), right = noise (kTimedFrames, 2);
    std::vector<float> times (kTimedFrames), fastest (kTimedFrames);
    for (auto _ : state)
    {
        for (int pass = 0; pass < kPasses; ++pass)
        {
            auto units = std::make_unique<MDistortion[]> (2);
            float sum = 0.0f;
            for (int i = 0; i < kTimedFrames; ++i)
            {
                float l = left[i], r = right[i];
                const auto start = std::chrono::steady_clock::now();
                units[0].processCabinetSample (l);
                units[1].processCabinetSample (r);
                const auto end = std::chrono::steady_clock::now();
                const auto ns = static_cast<float> (std::chrono::duration<double, std::nano> (end - start).count());
                if (pass == 0)
                    times[i] = fastest[i] = ns;
                else
                    fastest[i] = std::min (fastest[i], ns);
                sum += l + r;
            }
            benchmark::DoNotOptimize (sum);
        }
    }
    double total = 0.0;
    for (float t : times)
        total += t;
    auto sorted = times;
    const size_t p999 = sorted.size() - sorted.size() / 1000;
    std::nth_element (sorted.begin(), sorted.begin() + static_cast<std::ptrdiff_t> (p999), sorted.end());
    state.counters["mean_ns"] = total / static_cast<double> (times.size());
    state.counters["p99.9_ns"] = sorted[p999];
    state.counters["max_ns"] = *std::max_element (times.begin(), times.end());
    state.counters["max_best_of_3_ns"] = *std::max_element (fastest.begin(), fastest.end());
}
BENCHMARK (BM_CabinetFrameTimes)->Iterations (1)->Unit (benchmark::kMillisecond);

// Head size of the framework's non-uniform partitioning; 0 is its default
// uniform zero-latency engine.
static void BM_JuceConvolutionOneSampleAtATime (benchmark::State& state)
{
    qtx::platform::ScopedFlushToZero ftz;
    const int head = static_cast<int> (state.range (0));
    auto convolution = head > 0 ? std::make_unique<juce::dsp::Convolution> (juce::dsp::Convolution::NonUniform { head })
                                : std::make_unique<juce::dsp::Convolution>();
    juce::AudioBuffer<float> response (1, kTaps);
    response.copyFrom (0, 0, kCabinetImpulse, kTaps);
    convolution->loadImpulseResponse (std::move (response), 44100.0, juce::dsp::Convolution::Stereo::no,
                                      juce::dsp::Convolution::Trim::no, juce::dsp::Convolution::Normalise::no);
    convolution->prepare ({ 44100.0, 1, 2 }); // makes the response active at once

    const auto left = noise (kFrames, 1), right = noise (kFrames, 2);
    juce::AudioBuffer<float> frame (2, 1);
    juce::dsp::AudioBlock<float> block (frame);
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state)
    {
        float sum = 0.0f;
        for (int i = 0; i < kFrames; ++i)
        {
            frame.setSample (0, 0, left[i]);
            frame.setSample (1, 0, right[i]);
            convolution->process (juce::dsp::ProcessContextReplacing<float> (block));
            sum += frame.getSample (0, 0) + frame.getSample (1, 0);
        }
        benchmark::DoNotOptimize (sum);
    }
    if (convolution->getCurrentIRSize() != kTaps || convolution->getLatency() != 0)
        state.SkipWithError ("the framework's convolution did not take the response");
    setCorePercent (state, secondsSince (start), kFrames);
}
BENCHMARK (BM_JuceConvolutionOneSampleAtATime)->Arg (0)->Arg (32)->Arg (64)->Arg (128)->Arg (256);

template <bool vectorised>
static void BM_DirectConvolution (benchmark::State& state)
{
    qtx::platform::ScopedFlushToZero ftz;
    DirectConvolution channels[2];
    const auto left = noise (kFrames, 1), right = noise (kFrames, 2);
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state)
    {
        float sum = 0.0f;
        for (int i = 0; i < kFrames; ++i)
            sum += channels[0].process<vectorised> (left[i]) + channels[1].process<vectorised> (right[i]);
        benchmark::DoNotOptimize (sum);
    }
    setCorePercent (state, secondsSince (start), kFrames);
}
BENCHMARK_TEMPLATE (BM_DirectConvolution, false)->Name ("BM_DirectConvolution/plain");
BENCHMARK_TEMPLATE (BM_DirectConvolution, true)->Name ("BM_DirectConvolution/vectorised");
