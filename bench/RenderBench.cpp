// Cost of renderBlock per second of audio with 1, 32 and 128 sounding
// voices, from memory and streamed, for each interpolation mode, with the
// master effects off or all on; the fixed cost of a block with no voice
// sounding; and the cost of adding many zones to a group.

#include "bench/BenchTiming.h"
#include "engine/MGroup.h"
#include "engine/MInstrument.h"
#include "engine/voice/MDSVoice.h"
#include "engine/voice/MVoice.h"
#include "engine/voice/MZone.h"
#include "engine/voice/StreamingThread.h"
#include "tests/support/EngineFixtures.h"
#include "tests/support/RampSoundFile.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

using qtx::test::RampSoundFile;

namespace
{
    constexpr int kSecond = 44100;
    constexpr int kBlock = 512;

    // An engine with sounding voices on looped zones across the keyboard,
    // rendering blocks into 16 stereo pairs as the processor does. Streamed
    // voices have their refills served between the timed seconds (as a disk
    // that keeps up would): halves of three seconds, so no voice, even one
    // reading 2.4 frames per sample, needs one it asked for in the same second.
    struct RenderRig
    {
        /** ownZones: each voice plays a zone of its own (its own memory, as a
            streamed voice has its own halves) instead of four shared ones. */
        RenderRig (int voices, bool streamed, int interpolation, bool effects, int blockFrames = kBlock, bool ownZones = false)
            : block (blockFrames), channels (32, std::vector<float> (kBlock))
        {
            if (streamed)
                unregisterThreadClient (&engine);
            qtx::test::shapePool (engine, { streamed, true, streamed ? 3 * 44100 : 44100, voices });
            engine.settings.interpolation = interpolation;
            if (effects)
            {
                engine.settings.filterType = 1;
                engine.settings.filterCutoff = 0.7f;
                engine.settings.distortionEnabled = 1;
                engine.settings.cabinetEnabled = 1;
                engine.settings.delayEnabled = 1;
                engine.settings.chorusEnabled = 1;
                engine.settings.reverbEnabled = 1;
            }
            engine.updateMasterParameters();
            for (int v = 0; ownZones && v < voices; ++v)
            {
                // The key and root key the shared zones would give the voice.
                const int key = 20 + (v * 7) % 88;
                RampSoundFile::Options o;
                o.frames = 400000;
                o.sampleRate = 44100;
                qtx::test::addRampZone (engine, *engine.getGroup (0), o, [key] (MZoneSettings& s)
                                        {
                                            s.keyLow = key;
                                            s.keyHigh = key;
                                            s.rootKey = 32 * (key / 32) + 16;
                                            s.loopMode = 2;
                                            s.loopStart = 1000;
                                            s.loopEnd = 300000;
                                        });
            }
            for (int z = 0; ! ownZones && z < 4; ++z)
            {
                RampSoundFile::Options o;
                o.frames = 400000;
                o.sampleRate = 44100;
                qtx::test::addRampZone (engine, *engine.getGroup (0), o, [z] (MZoneSettings& s)
                                        {
                                            s.keyLow = 32 * z;
                                            s.keyHigh = 32 * z + 31;
                                            s.rootKey = 32 * z + 16;
                                            s.loopMode = 2;
                                            s.loopStart = 1000;
                                            s.loopEnd = 300000;
                                        });
            }
            for (auto& c : channels)
                pointers.push_back (c.data());
            for (int v = 0; v < voices; ++v)
                engine.queueMidiEvent (0x90, 0, 20 + (v * 7) % 88, 100, 0);
            engine.renderBlock (pointers.data(), 32, block);
            serveRefills();
            renderSecond();
        }

        void serveRefills()
        {
            // One pass serves every fill asked for so far.
            for (int i = 0; i < engine.getVoiceCount(); ++i)
                if (auto* voice = dynamic_cast<MDSVoice*> (engine.getVoice (i)); voice != nullptr && voice->getRequestCount() > 0)
                {
                    engine.threadCallback();
                    return;
                }
        }

        /** Returns the frames rendered: a second, rounded up to whole blocks. */
        int renderSecond()
        {
            int done = 0;
            for (; done < kSecond; done += block)
                engine.renderBlock (pointers.data(), 32, block);
            benchmark::DoNotOptimize (channels[0].data());
            return done;
        }

        const int block;
        MInstrument engine;
        std::vector<std::vector<float>> channels;
        std::vector<float*> pointers;
    };
} // namespace

// Args: voices, streamed, interpolation mode, effects.
static void BM_RenderBlock (benchmark::State& state)
{
    RenderRig rig (static_cast<int> (state.range (0)), state.range (1) != 0, static_cast<int> (state.range (2)),
                   state.range (3) != 0);
    int sounding = 0;
    for (int i = 0; i < rig.engine.getVoiceCount(); ++i)
        sounding += rig.engine.getVoice (i)->isActive() ? 1 : 0;
    const bool streamed = state.range (1) != 0;
    for (auto _ : state)
    {
        if (streamed)
        {
            state.PauseTiming();
            rig.serveRefills();
            state.ResumeTiming();
        }
        rig.renderSecond();
    }
    state.counters["voices"] = sounding;
    state.counters["x_realtime"] = benchmark::Counter (static_cast<double> (state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK (BM_RenderBlock)
    ->ArgsProduct ({ { 1, 32, 128 }, { 0, 1 }, { 0, 1, 2 }, { 0 } })
    ->ArgsProduct ({ { 32 }, { 0 }, { 2 }, { 1 } })
    ->ArgNames ({ "voices", "streamed", "interp", "effects" })
    ->Unit (benchmark::kMillisecond);

// Renders seconds of the rig's held voices (streamed ones get their refills
// between seconds, untimed) and reports the cost per voice-sample.
static void renderHeldVoices (benchmark::State& state, RenderRig& rig, bool streamed)
{
    int sounding = 0;
    for (int i = 0; i < rig.engine.getVoiceCount(); ++i)
        sounding += rig.engine.getVoice (i)->isActive() ? 1 : 0;
    int64_t voiceSamples = 0;
    for (auto _ : state)
    {
        if (streamed)
        {
            state.PauseTiming();
            rig.serveRefills();
            state.ResumeTiming();
        }
        voiceSamples += static_cast<int64_t> (sounding) * rig.renderSecond();
    }
    state.counters["voices"] = sounding;
    state.counters["ns_per_voice_sample"] = benchmark::Counter (static_cast<double> (voiceSamples),
                                                                benchmark::Counter::kIsRate | benchmark::Counter::kInvert,
                                                                benchmark::Counter::kIs1000);
}

// 32 held voices rendered through renderBlock in blocks of the host's size:
// what a voice costs per sample at small blocks against large ones, with
// every per-block and per-run cost included. Args: block frames, streamed.
static void BM_RenderBlockSize (benchmark::State& state)
{
    const bool streamed = state.range (1) != 0;
    RenderRig rig (32, streamed, 2, false, static_cast<int> (state.range (0)));
    renderHeldVoices (state, rig, streamed);
}
BENCHMARK (BM_RenderBlockSize)
    ->ArgsProduct ({ { 16, 64, 256 }, { 0, 1 } })
    ->ArgNames ({ "block", "streamed" })
    ->Unit (benchmark::kMillisecond);

// The same at 16- and 64-frame blocks, rendered in turn a second each: the
// median ratio of the 16-frame time to the 64-frame time (see
// measurePairedRatio). Both render whole seconds, rounded up to whole blocks
// (44,112 frames at 16, 44,160 at 64); the ratio is of the times per frame.
// Args: streamed.
static void BM_RenderBlock16Over64 (benchmark::State& state)
{
    const bool streamed = state.range (0) != 0;
    RenderRig large (32, streamed, 2, false, 64);
    RenderRig small (32, streamed, 2, false, 16);
    int framesSmall = 0, framesLarge = 0;
    qtx::bench::measurePairedRatio (
        state, "small_over_large",
        [&]
        {
            if (streamed)
            {
                large.serveRefills();
                small.serveRefills();
            }
        },
        [&] { framesLarge = large.renderSecond(); }, [&] { framesSmall = small.renderSecond(); });
    if (framesSmall > 0)
        state.counters["small_over_large"] = state.counters["small_over_large"] * framesLarge / framesSmall;
}
BENCHMARK (BM_RenderBlock16Over64)->Arg (0)->Arg (1)->ArgName ("streamed")->Iterations (200)->Unit (benchmark::kMillisecond);

// 32 held voices, each reading memory of its own: from memory, each on a
// zone of its own, or streamed, each from its own halves. BM_RenderBlock's
// memory voices share four zones, which the caches keep closer than 32
// voices' own data; this compares like with like. Args: streamed.
static void BM_RenderBlockOwnZones (benchmark::State& state)
{
    const bool streamed = state.range (0) != 0;
    RenderRig rig (32, streamed, 2, false, kBlock, true);
    renderHeldVoices (state, rig, streamed);
}
BENCHMARK (BM_RenderBlockOwnZones)->Arg (0)->Arg (1)->ArgName ("streamed")->Unit (benchmark::kMillisecond);

// The same two, rendered in turn a second each: the median ratio of the
// streamed rig's time to the memory rig's (see measurePairedRatio).
static void BM_RenderBlockOwnZonesStreamedOverMemory (benchmark::State& state)
{
    RenderRig memory (32, false, 2, false, kBlock, true);
    RenderRig streamed (32, true, 2, false, kBlock, true);
    qtx::bench::measurePairedRatio (
        state, "streamed_over_memory", [&] { streamed.serveRefills(); }, [&] { memory.renderSecond(); },
        [&] { streamed.renderSecond(); });
}
BENCHMARK (BM_RenderBlockOwnZonesStreamedOverMemory)->Iterations (100)->Unit (benchmark::kMillisecond);

// A loaded instrument, a pool of 32 voices and no voice sounding: what every
// block costs before any voice. Args: block frames, output channels, LFO on
// the pitch, master effects on (all but the cabinet), channels in separate
// buffers. One iteration is one second of audio.
static void BM_RenderSilent (benchmark::State& state)
{
    const int block = static_cast<int> (state.range (0));
    const int numChannels = static_cast<int> (state.range (1));
    MInstrument engine;
    qtx::test::shapePool (engine, { false, true, 44100, 32 });
    if (state.range (2) != 0)
    {
        engine.settings.lfoTarget = 1;
        engine.settings.lfoDepth = 0.5f;
    }
    if (state.range (3) != 0)
    {
        engine.settings.distortionEnabled = 1;
        engine.settings.delayEnabled = 1;
        engine.settings.chorusEnabled = 1;
        engine.settings.reverbEnabled = 1;
    }
    engine.updateMasterParameters();
    RampSoundFile::Options o;
    o.frames = 4096;
    qtx::test::addRampZone (engine, *engine.getGroup (0), o);
    // One buffer with the channels end to end, as the plug-in's, or each
    // channel on its own, as some hosts hand them.
    const size_t length = static_cast<size_t> (block);
    std::vector<float> together (static_cast<size_t> (numChannels) * length);
    std::vector<std::vector<float>> apart (static_cast<size_t> (numChannels), std::vector<float> (length + 16));
    std::vector<float*> pointers;
    for (size_t c = 0; c < static_cast<size_t> (numChannels); ++c)
        pointers.push_back (state.range (4) != 0 ? apart[c].data() : together.data() + c * length);
    const int blocks = (kSecond + block - 1) / block;
    for (auto _ : state)
    {
        for (int b = 0; b < blocks; ++b)
            engine.renderBlock (pointers.data(), numChannels, block);
        benchmark::DoNotOptimize (pointers[0]);
    }
    state.counters["blocks"] = blocks;
}
BENCHMARK (BM_RenderSilent)
    ->ArgsProduct ({ { 16, 64, 512 }, { 2, 32 }, { 0 }, { 0 }, { 0 } })
    ->Args ({ 64, 32, 1, 0, 0 })
    ->Args ({ 64, 32, 0, 1, 0 })
    ->Args ({ 64, 32, 0, 0, 1 })
    ->ArgNames ({ "block", "channels", "lfo", "effects", "apart" })
    ->Unit (benchmark::kMicrosecond);

// Zones added one by one to a group over the whole keyboard: the map grows
// by each zone's own cells, so the cost is linear in the zones.
static void BM_AddZones (benchmark::State& state)
{
    const int zones = static_cast<int> (state.range (0));
    for (auto _ : state)
    {
        state.PauseTiming();
        auto engine = std::make_unique<MInstrument>();
        qtx::test::shapePool (*engine, { false, true, 44100, 1 });
        MGroup* group = engine->getGroup (0);
        std::vector<MZone*> made;
        RampSoundFile::Options o;
        o.frames = 64;
        for (int i = 0; i < zones; ++i)
        {
            auto* zone = new MZone (engine.get(), std::make_unique<RampSoundFile> (o));
            zone->settings.keyLow = i % 128;
            zone->settings.keyHigh = i % 128;
            zone->settings.velocityLow = 0;
            zone->settings.velocityHigh = 127;
            made.push_back (zone);
        }
        state.ResumeTiming();
        for (MZone* zone : made)
            group->addZone (zone);
        state.PauseTiming();
        engine.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed (state.iterations() * zones);
}
BENCHMARK (BM_AddZones)->Arg (500)->Arg (5000)->Unit (benchmark::kMillisecond);
