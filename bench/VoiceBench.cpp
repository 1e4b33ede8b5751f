// Cost of one voice per sample (from memory and streamed, each interpolation
// mode, int16 and float), refill throughput of stream blocks from WAV files,
// and how long the audio thread can be held up by refills in progress.

#include "engine/MGroup.h"
#include "engine/MInstrument.h"
#include "engine/voice/MDSVoice.h"
#include "engine/voice/MVoice.h"
#include "engine/voice/MZone.h"
#include "engine/voice/StreamingThread.h"
#include "tests/support/EngineFixtures.h"
#include "tests/support/RampSoundFile.h"
#include "tests/support/TempFolder.h"
#include "tests/support/WaveWriter.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

using qtx::test::RampSoundFile;

namespace
{
    constexpr int kSecond = 44100;
    constexpr int kRun = MInstrument::kRunLength;

    // One sounding voice on a long looped zone, a semitone up so every
    // sample interpolates, its envelope decaying and its gains settled.
    struct VoiceRig
    {
        VoiceRig (bool streamed, bool int16, int interpolation)
        {
            if (streamed)
                unregisterThreadClient (&engine);
            qtx::test::shapePool (engine, { streamed, int16, 44100, 2 });
            engine.settings.interpolation = interpolation;
            RampSoundFile::Options o;
            o.frames = 600000;
            zone = qtx::test::addRampZone (engine, *engine.getGroup (0), o, [] (MZoneSettings& z)
                                           {
                                               z.loopMode = 2;
                                               z.loopStart = 1000;
                                               z.loopEnd = 500000;
                                               z.sustainDb = -6.0f;
                                               z.decayMs = 20000.0f;
                                               z.attackMs = 1.0f;
                                           });
            voice = engine.getVoice (0);
            voice->start (zone, 61, 100, 0);
            std::fill (std::begin (bend), std::end (bend), 1.0f);
            std::fill (std::begin (moving), std::end (moving), uint8_t { 0 });
            std::fill (std::begin (lfo), std::end (lfo), 0.0f);
            if (streamed)
                engine.threadCallback();
        }

        void renderSecond()
        {
            const MVoiceRunState state { bend, moving, lfo, false };
            for (int done = 0; done < kSecond; done += kRun)
            {
                std::fill (std::begin (left), std::end (left), 0.0f);
                std::fill (std::begin (right), std::end (right), 0.0f);
                voice->renderRun (left, right, kRun, state);
            }
            benchmark::DoNotOptimize (left);
        }

        MInstrument engine;
        MZone* zone = nullptr;
        MVoice* voice = nullptr;
        float bend[kRun], lfo[kRun], left[kRun], right[kRun];
        uint8_t moving[kRun];
    };

    void reportPerSample (benchmark::State& state, int64_t samples)
    {
        state.SetItemsProcessed (samples);
        state.counters["ns_per_sample"] = benchmark::Counter (static_cast<double> (samples),
                                                             benchmark::Counter::kIsRate | benchmark::Counter::kInvert,
                                                             benchmark::Counter::kIs1000);
    }
} // namespace

// Args: interpolation mode, int16 (1) or float (0).
static void BM_VoiceFromMemory (benchmark::State& state)
{
    VoiceRig rig (false, state.range (1) != 0, static_cast<int> (state.range (0)));
    int64_t samples = 0;
    for (auto _ : state)
    {
        rig.renderSecond();
        samples += kSecond;
    }
    reportPerSample (state, samples);
}
BENCHMARK (BM_VoiceFromMemory)->ArgsProduct ({ { 0, 1, 2 }, { 1, 0 } })->ArgNames ({ "interp", "int16" });

static void BM_VoiceStreamed (benchmark::State& state)
{
    VoiceRig rig (true, state.range (1) != 0, static_cast<int> (state.range (0)));
    auto* voice = static_cast<MDSVoice*> (rig.voice);
    int64_t samples = 0;
    for (auto _ : state)
    {
        // About one refill per second of audio, served outside the timing.
        state.PauseTiming();
        if (voice->getRequestCount() > 0)
            rig.engine.threadCallback();
        state.ResumeTiming();
        rig.renderSecond();
        samples += kSecond;
    }
    reportPerSample (state, samples);
}
BENCHMARK (BM_VoiceStreamed)->ArgsProduct ({ { 0, 1, 2 }, { 1, 0 } })->ArgNames ({ "interp", "int16" });

// Stream blocks of 44100 frames read from a WAV file. Arg: bits per sample.
static void BM_RefillFromWaveFile (benchmark::State& state)
{
    qtx::test::TempFolder folder;
    qtx::test::WaveFormat format;
    format.bitsPerSample = static_cast<uint16_t> (state.range (0));
    qtx::test::WaveWriter (format, 441000).writeTo (folder.file ("s.wav"));
    MInstrument engine;
    qtx::test::shapePool (engine, { true, true, 44100, 1 });
    MZone zone (&engine, folder.file ("s.wav"), nullptr, 0);
    std::vector<int16_t> half (2 * 44100);
    uint64_t position = 0;
    for (auto _ : state)
    {
        position = zone.readStreamBlock (position, half.data());
        if (position >= 441000 - 44100)
            position = 0;
        benchmark::DoNotOptimize (half.data());
    }
    state.SetItemsProcessed (state.iterations());
    state.SetBytesProcessed (state.iterations() * 44100 * 2 * (format.bitsPerSample / 8));
    state.counters["blocks_per_s"] = benchmark::Counter (static_cast<double> (state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK (BM_RefillFromWaveFile)->Arg (16)->Arg (24)->Unit (benchmark::kMillisecond);

// The audio thread starts, renders and stops streaming voices while the
// streaming thread refills them from a WAV file (arg 1) or sits idle (arg 0);
// reports the median, 99.9th percentile and longest single start-and-render
// call. The audio thread takes no voice lock, so a refill in progress cannot
// hold it up; what the tail shows is the machine's own scheduling.
static void BM_AudioThreadDuringRefills (benchmark::State& state)
{
    qtx::test::TempFolder folder;
    qtx::test::WaveWriter ({}, 200000).writeTo (folder.file ("s.wav"));
    MInstrument engine;
    unregisterThreadClient (&engine);
    qtx::test::shapePool (engine, { true, true, 44100, 8 });
    auto* zone = new MZone (&engine, folder.file ("s.wav"), nullptr, 0);
    zone->settings.keyLow = 0;
    zone->settings.keyHigh = 127;
    zone->settings.velocityHigh = 127;
    engine.getGroup (0)->addZone (zone);

    std::atomic<bool> stop { false };
    std::thread streaming ([&]
                           {
                               while (! stop.load())
                               {
                                   if (state.range (0) != 0)
                                       engine.threadCallback();
                                   else
                                       std::this_thread::yield();
                               }
                           });
    float bend[64], lfo[64], left[64], right[64];
    uint8_t moving[64] = {};
    std::fill (std::begin (bend), std::end (bend), 1.0f);
    std::fill (std::begin (lfo), std::end (lfo), 0.0f);
    const MVoiceRunState run { bend, moving, lfo, false };
    std::vector<double> calls;
    calls.reserve (1 << 22);
    int v = 0;
    for (auto _ : state)
    {
        MVoice* voice = engine.getVoice (v++ % 8);
        const auto t0 = std::chrono::steady_clock::now();
        voice->stop();
        voice->start (zone, 60, 100, 0);
        voice->renderRun (left, right, 64, run);
        if (calls.size() < calls.capacity())
            calls.push_back (std::chrono::duration<double, std::nano> (std::chrono::steady_clock::now() - t0).count());
    }
    stop = true;
    streaming.join();
    std::sort (calls.begin(), calls.end());
    if (! calls.empty())
    {
        state.counters["median_ns"] = calls[calls.size() / 2];
        state.counters["p999_ns"] = calls[std::min (calls.size() - 1, calls.size() * 999 / 1000)];
        state.counters["longest_ns"] = calls.back();
    }
}
BENCHMARK (BM_AudioThreadDuringRefills)->Arg (0)->Arg (1)->ArgName ("refilling");
