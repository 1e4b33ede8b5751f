// Cost of one voice per sample (from memory and streamed, each interpolation
// mode, int16 and float, held and decaying, and by run length), refill throughput of stream blocks from WAV files,
// and how long the audio thread can be held up by refills in progress.

#include "bench/BenchTiming.h"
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

    enum Envelope { kHeld = 0, kDecaying = 1 };

    // One sounding voice on a long looped zone, a semitone up so every
    // sample interpolates, its gains settled: held at full level, or with its
    // envelope decaying towards the sustain level all the time.
    struct VoiceRig
    {
        VoiceRig (bool streamed, bool int16, int interpolation, Envelope envelope, int channels = 2)
        {
            if (streamed)
                unregisterThreadClient (&engine);
            qtx::test::shapePool (engine, { streamed, int16, 44100, 2 });
            engine.settings.interpolation = interpolation;
            RampSoundFile::Options o;
            o.frames = 600000;
            o.channels = channels;
            zone = qtx::test::addRampZone (engine, *engine.getGroup (0), o, [envelope] (MZoneSettings& z)
                                           {
                                               z.loopMode = 2;
                                               z.loopStart = 1000;
                                               z.loopEnd = 500000;
                                               z.attackMs = 0.0f;
                                               if (envelope == kDecaying)
                                               {
                                                   z.sustainDb = -6.0f;
                                                   z.decayMs = 20000.0f;
                                               }
                                           });
            voice = engine.getVoice (0);
            voice->start (zone, 61, 100, 0);
            std::fill (std::begin (bend), std::end (bend), 1.0f);
            std::fill (std::begin (moving), std::end (moving), uint8_t { 0 });
            std::fill (std::begin (lfo), std::end (lfo), 0.0f);
            std::fill (std::begin (left), std::end (left), 0.0f);
            std::fill (std::begin (right), std::end (right), 0.0f);
            if (streamed)
                engine.threadCallback();
        }

        /** A second of audio in runs of runLength samples, added into the
            same buffers (as the engine adds voices into its outputs). */
        int renderSecond (int runLength = kRun)
        {
            const MVoiceRunState state { bend, moving, lfo, false };
            int done = 0;
            for (; done < kSecond; done += runLength)
                voice->renderRun (left, right, runLength, state);
            benchmark::DoNotOptimize (left);
            benchmark::DoNotOptimize (right);
            return done;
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

// Args: interpolation mode, int16 (1) or float (0), envelope held (0) or
// decaying (1), channels.
static void BM_VoiceFromMemory (benchmark::State& state)
{
    VoiceRig rig (false, state.range (1) != 0, static_cast<int> (state.range (0)), static_cast<Envelope> (state.range (2)),
                  static_cast<int> (state.range (3)));
    int64_t samples = 0;
    for (auto _ : state)
    {
        samples += rig.renderSecond();
    }
    reportPerSample (state, samples);
}
BENCHMARK (BM_VoiceFromMemory)
    ->ArgsProduct ({ { 0, 1, 2 }, { 1, 0 }, { kHeld, kDecaying }, { 2 } })
    ->ArgsProduct ({ { 2 }, { 1, 0 }, { kHeld }, { 1 } })
    ->ArgNames ({ "interp", "int16", "decay", "ch" });

// Args as for BM_VoiceFromMemory.
static void BM_VoiceStreamed (benchmark::State& state)
{
    VoiceRig rig (true, state.range (1) != 0, static_cast<int> (state.range (0)), static_cast<Envelope> (state.range (2)),
                  static_cast<int> (state.range (3)));
    auto* voice = static_cast<MDSVoice*> (rig.voice);
    int64_t samples = 0;
    for (auto _ : state)
    {
        // About one refill per second of audio, served outside the timing.
        state.PauseTiming();
        if (voice->getRequestCount() > 0)
            rig.engine.threadCallback();
        state.ResumeTiming();
        samples += rig.renderSecond();
    }
    reportPerSample (state, samples);
}
BENCHMARK (BM_VoiceStreamed)
    ->ArgsProduct ({ { 0, 1, 2 }, { 1, 0 }, { kHeld }, { 2 } })
    ->ArgNames ({ "interp", "int16", "decay", "ch" });

// A memory voice and a streamed voice rendered in turn, a second each: the
// median ratio of the streamed voice's time to the memory voice's (see
// measurePairedRatio). Refills are served untimed before each pair.
// Args as for BM_VoiceFromMemory.
static void BM_VoiceStreamedOverMemory (benchmark::State& state)
{
    const bool int16 = state.range (1) != 0;
    const int interpolation = static_cast<int> (state.range (0));
    const auto envelope = static_cast<Envelope> (state.range (2));
    const int channels = static_cast<int> (state.range (3));
    VoiceRig memory (false, int16, interpolation, envelope, channels);
    VoiceRig streamed (true, int16, interpolation, envelope, channels);
    auto* voice = static_cast<MDSVoice*> (streamed.voice);
    qtx::bench::measurePairedRatio (
        state, "streamed_over_memory",
        [&]
        {
            if (voice->getRequestCount() > 0)
                streamed.engine.threadCallback();
        },
        [&] { memory.renderSecond(); }, [&] { streamed.renderSecond(); });
}
BENCHMARK (BM_VoiceStreamedOverMemory)
    ->ArgsProduct ({ { 0, 1, 2 }, { 1, 0 }, { kHeld }, { 2 } })
    ->ArgNames ({ "interp", "int16", "decay", "ch" })
    ->Iterations (400);

// A held int16 voice rendered in runs of the host's block size: the set-up
// each run costs shows as the difference between short and long runs.
// Args: run length, streamed.
static void BM_VoiceRunLength (benchmark::State& state)
{
    const bool streamed = state.range (1) != 0;
    VoiceRig rig (streamed, true, 2, kHeld);
    const int runLength = static_cast<int> (state.range (0));
    int64_t samples = 0;
    for (auto _ : state)
    {
        if (streamed)
        {
            state.PauseTiming();
            if (static_cast<MDSVoice*> (rig.voice)->getRequestCount() > 0)
                rig.engine.threadCallback();
            state.ResumeTiming();
        }
        samples += rig.renderSecond (runLength);
    }
    reportPerSample (state, samples);
}
BENCHMARK (BM_VoiceRunLength)->ArgsProduct ({ { 16, 64, 256 }, { 0, 1 } })->ArgNames ({ "run", "streamed" });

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
