/*
 * Times the effects rack one stereo frame at a time through processEffectsFrame, with one stage
 * switched on or with all five. Each run builds a rack, prepares it for 44.1 kHz, applies settings
 * that enable only the chosen stages, then passes the same two noise channels through it once per
 * iteration. setCorePercent turns the wall time measured around the loop into the share of one
 * core.
 */
#include "bench/BenchTiming.h"
#include "engine/dsp/MEffectsRack.h"
#include "platform/FloatingPoint.h"
#include "tests/support/Signals.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <random>
#include <vector>

// Every figure here is per second of 44.1 kHz stereo: the counter "core_pct"
// is the share of one core that processing one second of audio takes.

namespace
{
    constexpr int kFrames = 4410; // 0.1 s per iteration

    enum Stage
    {
        distortionOnly,
        cabinetOnly,
        delayOnly,
        chorusOnly,
        reverbOnly,
        wholeRack
    };

    MSettings settingsFor (Stage stage)
    {
        // Starting from the defaults means only the enable switches differ between runs; the
        // delay's 0.25 s time and 0.3 feedback apply in every run.
        MSettings s = makeDefaultSettings();
        s.distortionEnabled = stage == distortionOnly || stage == wholeRack;
        s.cabinetEnabled = stage == cabinetOnly || stage == wholeRack;
        s.delayEnabled = stage == delayOnly || stage == wholeRack;
        s.chorusEnabled = stage == chorusOnly || stage == wholeRack;
        s.reverbEnabled = stage == reverbOnly || stage == wholeRack;
        s.delayTimeSeconds = 0.25f;
        s.delayFeedback = 0.3f;
        return s;
    }

    std::vector<float> noise (size_t n, unsigned seed) { return qtx::test::randomSignal (n, seed, 0.5f); }
    using qtx::bench::secondsSince;
    using qtx::bench::setCorePercent;
} // namespace

static void BM_EffectsRack (benchmark::State& state, Stage stage)
{
    qtx::platform::ScopedFlushToZero ftz;
    auto rack = std::make_unique<MEffectsRack>();
    rack->prepareEffects (44100.0);
    rack->setEffectParameters (settingsFor (stage));
    const auto left = noise (kFrames, 1), right = noise (kFrames, 2);

    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state)
    {
        float sum = 0.0f;
        for (int i = 0; i < kFrames; ++i)
        {
            float l = left[i], r = right[i];
            rack->processEffectsFrame (l, r);
            sum += l + r;
        }
        benchmark::DoNotOptimize (sum);
    }
    // The clock spans the whole loop. With 4410 frames per iteration, 10 iterations are 1 s of
    // audio, so 0.05 s of work reports 5.
    setCorePercent (state, secondsSince (start), kFrames);
}
BENCHMARK_CAPTURE (BM_EffectsRack, distortion, distortionOnly);
BENCHMARK_CAPTURE (BM_EffectsRack, cabinet, cabinetOnly);
BENCHMARK_CAPTURE (BM_EffectsRack, delay, delayOnly);
BENCHMARK_CAPTURE (BM_EffectsRack, chorus, chorusOnly);
BENCHMARK_CAPTURE (BM_EffectsRack, reverb, reverbOnly);
BENCHMARK_CAPTURE (BM_EffectsRack, all_stages, wholeRack);
