// The fast block paths (steady engine values, the list of sounding voices,
// effects and silent pairs skipped) against the plain way, which steps every
// value per sample, asks every pool voice and calls the effects frame by
// frame: the same MIDI must give the same bits on every channel.

#include "engine/MGroup.h"
#include "engine/MInstrument.h"
#include "engine/voice/MVoice.h"
#include "engine/voice/MZone.h"
#include "tests/support/EngineFixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

using qtx::test::RampSoundFile;

namespace
{
struct TimedEvent
{
    int at;
    int status, data1, data2;
};

struct PathCase
{
    const char* name;
    int lfoTarget;      // 0 off, 1 pitch, 2 gain, 3 balance
    bool effects;       // distortion, delay, chorus, reverb
    bool filter;
    bool clip;
    bool streamed;
    int outputPair;
    int block;
    float glideMs;
};

// Notes that start and end inside blocks (the zone runs out, or a short
// release ends), bend moves both ways, gain and expression ramps, silence
// between and after: steady stretches alternate with moving ones.
const std::vector<TimedEvent>& script()
{
    static const std::vector<TimedEvent> events {
        { 10, 0x90, 60, 100 },   { 101, 0x90, 64, 90 },   { 333, 0xE0, 0, 100 },  { 901, 0xB0, 7, 90 },
        { 1500, 0x80, 60, 0 },   { 2003, 0x80, 64, 0 },   { 2611, 0x90, 67, 127 }, { 2700, 0xE0, 0, 64 },
        { 3001, 0xB0, 11, 40 },  { 3400, 0x90, 72, 80 },  { 3401, 0x90, 48, 80 },  { 3402, 0xE0, 127, 0 },
        { 4000, 0xB0, 11, 127 }, { 4100, 0x80, 72, 0 },   { 6000, 0x90, 62, 100 }, { 6010, 0x80, 62, 0 },
    };
    return events;
}

constexpr int kLength = 12000;
constexpr int kChannels = 8;

// Renders the script in blocks and returns every channel end to end.
std::vector<std::vector<float>> renderScript (const PathCase& c, bool plain)
{
    MInstrument engine;
    qtx::test::shapePool (engine, { c.streamed, false, 4096, 8 });
    engine.settings.lfoTarget = c.lfoTarget;
    engine.settings.lfoDepth = 0.6f;
    engine.settings.lfoRateHz = 7.0f;
    engine.settings.lfoShape = 1;
    engine.settings.glideTimeMs = c.glideMs;
    engine.settings.clipOutput = c.clip ? 1 : 0;
    engine.settings.gainDb = 6.0f;
    if (c.filter)
    {
        engine.settings.filterType = 1;
        engine.settings.filterCutoff = 0.3f;
    }
    if (c.effects)
    {
        engine.settings.distortionEnabled = 1;
        engine.settings.delayEnabled = 1;
        engine.settings.chorusEnabled = 1;
        engine.settings.reverbEnabled = 1;
    }
    engine.updateMasterParameters();
    MGroup& group = *engine.getGroup (0);
    group.settings.outputPair = c.outputPair;
    RampSoundFile::Options sample;
    sample.frames = 3000;
    qtx::test::addRampZone (engine, group, sample, [] (MZoneSettings& z) { z.releaseMs = 5.0f; });
    // Recomputes land at their event's sample, as in any offline render.
    engine.setNonRealtime (true);
    engine.setPlainRendering (plain);

    std::vector<std::vector<float>> out (kChannels, std::vector<float> (kLength));
    std::vector<std::vector<float>> block (kChannels, std::vector<float> (static_cast<size_t> (c.block)));
    std::vector<float*> pointers;
    for (auto& channel : block)
        pointers.push_back (channel.data());
    size_t next = 0;
    for (int start = 0; start < kLength; start += c.block)
    {
        const int count = std::min (c.block, kLength - start);
        for (; next < script().size() && script()[next].at < start + count; ++next)
        {
            const TimedEvent& e = script()[next];
            engine.queueMidiEvent (e.status, 0, e.data1, e.data2, e.at - start);
        }
        for (auto& channel : block)
            std::fill (channel.begin(), channel.end(), 777.0f);
        engine.renderBlock (pointers.data(), kChannels, count);
        for (int ch = 0; ch < kChannels; ++ch)
        {
            std::memcpy (out[static_cast<size_t> (ch)].data() + start, block[static_cast<size_t> (ch)].data(),
                         sizeof (float) * static_cast<size_t> (count));
            // The pairs said to be silent are.
            if ((engine.getSoundingPairs() & (uint64_t { 1 } << (ch / 2))) == 0)
            {
                for (int s = 0; s < count; ++s)
                    EXPECT_EQ (block[static_cast<size_t> (ch)][static_cast<size_t> (s)], 0.0f)
                        << c.name << " channel " << ch << " at " << start + s;
            }
        }
    }
    return out;
}
} // namespace

TEST (RenderPaths, FastPathsGiveTheSameBitsAsThePlainWay)
{
    const PathCase cases[] {
        { "plain settings", 0, false, false, false, false, 0, 64, 0.0f },
        { "odd blocks", 0, false, false, false, false, 0, 37, 0.0f },
        { "one-sample blocks", 0, false, false, false, false, 0, 1, 0.0f },
        { "long blocks", 0, false, false, false, false, 0, 1024, 0.0f },
        { "LFO on pitch", 1, false, false, false, false, 0, 64, 0.0f },
        { "LFO on gain", 2, false, false, false, false, 0, 64, 0.0f },
        { "LFO on balance", 3, false, false, false, false, 0, 100, 0.0f },
        { "effects", 0, true, false, false, false, 0, 64, 0.0f },
        { "filter and clip", 0, false, true, true, false, 0, 64, 0.0f },
        { "effects on a silent pair 0", 1, true, true, true, false, 2, 64, 0.0f },
        { "another pair", 0, false, false, true, false, 3, 48, 0.0f },
        { "glide", 1, false, false, false, false, 0, 64, 40.0f },
        { "streamed", 1, false, false, false, true, 1, 64, 0.0f },
    };
    for (const PathCase& c : cases)
    {
        const auto plain = renderScript (c, true);
        const auto fast = renderScript (c, false);
        bool sounded = false;
        for (int ch = 0; ch < kChannels; ++ch)
        {
            const auto& a = plain[static_cast<size_t> (ch)];
            const auto& b = fast[static_cast<size_t> (ch)];
            for (int s = 0; s < kLength; ++s)
            {
                sounded = sounded || a[static_cast<size_t> (s)] != 0.0f;
                // Bit for bit: also a NaN or the sign of a zero would differ.
                ASSERT_EQ (0, std::memcmp (&a[static_cast<size_t> (s)], &b[static_cast<size_t> (s)], sizeof (float)))
                    << c.name << ": channel " << ch << " sample " << s << ": plain " << a[static_cast<size_t> (s)]
                    << ", fast " << b[static_cast<size_t> (s)];
            }
        }
        EXPECT_TRUE (sounded) << c.name;
    }
}

TEST (RenderPaths, TheLfoKeepsItsPhaseThroughSilence)
{
    // The LFO runs on while nothing sounds; a note that starts later meets
    // it where stepping every sample would have left it.
    MInstrument stepped, skipped;
    for (MInstrument* engine : { &stepped, &skipped })
    {
        qtx::test::shapePool (*engine, { false, false, 44100, 4 });
        engine->settings.lfoRateHz = 3.3f;
        engine->updateMasterParameters();
    }
    stepped.setPlainRendering (true);
    qtx::test::Outputs a, b;
    for (int i = 0; i < 1000; ++i)
    {
        a.render (stepped, 61);
        b.render (skipped, 61);
        ASSERT_EQ (stepped.getLfoOutput(), skipped.getLfoOutput()) << "block " << i;
    }
}

TEST (RenderPaths, VoicesStartedOutsideEventsSoundFromTheNextBlock)
{
    // Handed out and started between blocks, or started by another thread
    // that holds the structure lock with a voice it was handed long before.
    MInstrument plain, fast;
    plain.setPlainRendering (true);
    std::vector<qtx::test::Outputs> outputs (2);
    MZone* zones[2] {};
    MVoice* held[2] {};
    MInstrument* engines[2] = { &plain, &fast };
    for (int e = 0; e < 2; ++e)
    {
        qtx::test::shapePool (*engines[e], { false, false, 44100, 4 });
        RampSoundFile::Options sample;
        sample.frames = 20000;
        zones[e] = qtx::test::addRampZone (*engines[e], *engines[e]->getGroup (0), sample);
        held[e] = engines[e]->getVoice (3);
        outputs[static_cast<size_t> (e)].render (*engines[e], 64);
    }
    auto sameBlock = [&] (int count, const char* what)
    {
        for (int e = 0; e < 2; ++e)
            outputs[static_cast<size_t> (e)].render (*engines[e], count);
        for (int s = 0; s < count; ++s)
            ASSERT_EQ (outputs[0].at (0, s), outputs[1].at (0, s)) << what << " at " << s;
        EXPECT_NE (outputs[1].at (0, count - 1), 0.0f) << what;
    };

    for (int e = 0; e < 2; ++e)
        ASSERT_TRUE (engines[e]->getVoice (1)->start (zones[e], 60, 100, 0));
    sameBlock (64, "handed out");
    sameBlock (64, "still sounding");

    for (int e = 0; e < 2; ++e)
    {
        std::thread other ([&, e]
                           {
                               MInstrument::ScopedStructureLock structure (*engines[e]);
                               held[e]->start (zones[e], 67, 100, 0);
                           });
        other.join();
    }
    sameBlock (64, "started under the structure lock");
    EXPECT_TRUE (held[1]->isActive());
}

namespace
{
struct AheadCase
{
    const char* name;
    bool int16;
    int channels;
    int interpolation;
    bool looped;
    bool decaying;
    int block;
    bool streamed = false;
    float lfoDepth = 0.0f;   // on the pitch
    float glideMs = 0.0f;    // legato
};

// The script at short blocks, with the group's gain changed twice while
// notes hold (the zones' gains change under samples rendered ahead) and its
// output moved from pair 0 to pair 1 later. Returns both pairs' frames end to
// end and whether any voice held samples ahead.
std::pair<std::vector<float>, bool> renderAhead (const AheadCase& c, bool plain)
{
    const MVoiceKernelLevel before = getVoiceKernelLevel();
    setVoiceKernelLevel (plain ? MVoiceKernelLevel::plain : MVoiceKernelLevel::wide);
    MInstrument engine;
    qtx::test::shapePool (engine, { c.streamed, c.int16, 4096, 8 });
    engine.settings.interpolation = c.interpolation;
    engine.settings.lfoTarget = 1;
    engine.settings.lfoDepth = c.lfoDepth;
    engine.settings.lfoRateHz = 5.0f;
    if (c.glideMs > 0.0f)
    {
        engine.settings.voiceMode = 1;
        engine.settings.glideTimeMs = c.glideMs;
    }
    engine.updateMasterParameters();
    MGroup& group = *engine.getGroup (0);
    RampSoundFile::Options sample;
    sample.frames = 20000;
    sample.channels = c.channels;
    qtx::test::addRampZone (engine, group, sample, [&c] (MZoneSettings& z)
                            {
                                z.releaseMs = 5.0f;
                                if (c.looped)
                                {
                                    z.loopMode = 2;
                                    z.loopStart = 1000;
                                    z.loopEnd = 1900;
                                }
                                if (c.decaying)
                                {
                                    z.sustainDb = -12.0f;
                                    z.decayMs = 150.0f;
                                }
                            });
    engine.setNonRealtime (true);

    qtx::test::Outputs out (4, c.block);
    std::vector<float> frames;
    bool heldAhead = false;
    size_t next = 0;
    for (int start = 0; start < kLength; start += c.block)
    {
        const int count = std::min (c.block, kLength - start);
        for (const int at : { 2500, 7000 })
            if (at >= start && at < start + count)
            {
                group.settings.gainDb = at == 2500 ? -9.0f : 3.0f;
                group.updateZoneCoefficients();
            }
        if (start <= 9000 && 9000 < start + count)
            group.settings.outputPair = 1;
        for (; next < script().size() && script()[next].at < start + count; ++next)
        {
            const TimedEvent& e = script()[next];
            engine.queueMidiEvent (e.status, 0, e.data1, e.data2, e.at - start);
        }
        out.render (engine, count);
        for (int i = 0; i < count; ++i)
            for (int ch = 0; ch < 4; ++ch)
                frames.push_back (out.at (ch, i));
        for (int v = 0; v < engine.getVoiceCount(); ++v)
            heldAhead = heldAhead || engine.getVoice (v)->getAheadPair() >= 0;
    }
    setVoiceKernelLevel (before);
    return { frames, heldAhead };
}
} // namespace

TEST (RenderPaths, ShortRunsRenderedAheadStayWithinAMillionthOfThePlainWay)
{
    // Voices render short runs ahead and hand them out run by run; notes
    // that end, a bend that moves and gains that change drop what is left.
    // Only the rounding of positions and levels may differ from the plain way.
    const AheadCase cases[] {
        { "int16 stereo, 4-point, looped, held", true, 2, 2, true, false, 16 },
        { "float mono, linear, decaying", false, 1, 0, false, true, 16 },
        { "int16 mono, Catmull-Rom, looped, decaying, odd blocks", true, 1, 1, true, true, 7 },
        { "float stereo, 4-point, looped, decaying", false, 2, 2, true, true, 32 },
        { "int16 stereo, 4-point, one-sample blocks", true, 2, 2, false, false, 1 },
        { "streamed int16 stereo, 4-point, looped, decaying", true, 2, 2, true, true, 16, true },
        { "streamed float mono, linear", false, 1, 0, false, false, 8, true },
        { "LFO on the pitch", true, 2, 2, true, false, 16, false, 0.5f },
        { "legato glide", false, 2, 2, true, true, 16, false, 0.0f, 60.0f },
    };
    if (getSupportedVoiceKernelLevel() != MVoiceKernelLevel::wide)
        GTEST_SKIP() << "this processor has no wide level";
    for (const AheadCase& c : cases)
    {
        const auto plain = renderAhead (c, true);
        const auto fast = renderAhead (c, false);
        EXPECT_FALSE (plain.second) << c.name;
        // An LFO on the pitch or a glide may move the pitch at any sample:
        // nothing is rendered ahead then.
        EXPECT_EQ (fast.second, c.lfoDepth == 0.0f && c.glideMs == 0.0f) << c.name << ": voices rendered ahead";
        ASSERT_EQ (plain.first.size(), fast.first.size());
        float loudest = 0.0f;
        for (size_t s = 0; s < plain.first.size(); ++s)
        {
            const float a = plain.first[s], b = fast.first[s];
            loudest = std::max (loudest, std::fabs (a));
            ASSERT_LE (std::fabs (a - b), 1e-6f * std::max (1.0f, std::fabs (a)))
                << c.name << ": frame " << s / 4 << " channel " << s % 4 << ": plain " << a << ", ahead " << b;
        }
        EXPECT_GT (loudest, 0.01f) << c.name;
    }
}
