/*
 * Covers two voice behaviours that depend on when things happen within a render. In the first, a
 * stolen voice starts its pending note on a zone with a different channel count in the middle of
 * 16-sample runs, and the wide and plain kernel levels must give the same interleaved output. In
 * the second, four streamed notes ask for refills while a block renders, and every request has to
 * be served after each block with no further signal to the streaming thread.
 */
#include "engine/MGroup.h"
#include "engine/MInstrument.h"
#include "engine/voice/MDSVoice.h"
#include "engine/voice/MVoice.h"
#include "engine/voice/MVoiceKernelLevel.h"
#include "engine/voice/MZone.h"
#include "engine/voice/StreamingThread.h"
#include "platform/Threading.h"
#include "tests/support/EngineFixtures.h"
#include "tests/support/RampSoundFile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

using qtx::test::RampSoundFile;

namespace
{
    using qtx::test::LevelGuard;

    // A 20000-frame sine sample with a period of 31.3 frames and amplitude 0.8; only the channel
    // count varies between uses.
    RampSoundFile::Options sine (int channels)
    {
        RampSoundFile::Options o;
        o.frames = 20000;
        o.channels = channels;
        o.sinePeriod = 31.3;
        o.sineAmplitude = 0.8f;
        return o;
    }
} // namespace

TEST (VoiceRun, StolenVoiceReadsItsNextZoneAsThePlainLoopsDo)
{
    // A voice's direct run is chosen for its zone's channels when a note
    // starts; a stolen voice starts its pending note on another zone when
    // the fade ends, in the middle of a run.
    LevelGuard guard;
    if (getSupportedVoiceKernelLevel() != MVoiceKernelLevel::wide)
        GTEST_SKIP() << "this processor runs the plain loops only";
    MInstrument keepsTheStreamingThread;

    struct Case
    {
        bool streamed;
        int firstChannels;
        int nextChannels;
    };
    // Memory and streamed playback, each with mono to stereo and stereo to mono, so the zone's
    // channel count changes at the steal.
    const Case cases[] = { { false, 1, 2 }, { false, 2, 1 }, { true, 1, 2 }, { true, 2, 1 } };
    for (const Case& c : cases)
    {
        auto render = [&c] (MVoiceKernelLevel level)
        {
            setVoiceKernelLevel (level);
            MInstrument engine;
            if (c.streamed)
                unregisterThreadClient (&engine);
            qtx::test::shapePool (engine, { c.streamed, true, 700, 1 });
            // Zero attack and a loop from 300 to 19000 keep both notes sounding across the 6000
            // samples.
            auto looped = [] (MZoneSettings& z)
            {
                z.attackMs = 0.0f;
                z.loopMode = 2;
                z.loopStart = 300;
                z.loopEnd = 19000;
            };
            MZone* first = qtx::test::addRampZone (engine, *engine.getGroup (0), sine (c.firstChannels), looped);
            MZone* next = qtx::test::addRampZone (engine, *engine.getGroup (0), sine (c.nextChannels), looped);
            MVoice* voice = engine.getVoice (0);
            // Left and right are interleaved: sample s is stored at 2s and 2s + 1, which gives
            // 12000 values.
            std::vector<float> out (2 * 6000, 0.0f);
            EXPECT_TRUE (voice->start (first, 62, 100, 0));
            for (int done = 0; done < 6000; done += 16)
            {
                if (c.streamed)
                    engine.threadCallback();
                // The steal starts a fade, and the following start queues the pending note; the
                // voice switches to the next zone once the fade ends, which can fall inside a
                // 16-sample run.
                if (done == 2000)
                {
                    voice->steal();
                    voice->start (next, 67, 100, 0);
                }
                std::vector<float> l (16, 0.0f), r (16, 0.0f);
                qtx::test::renderVoice (*voice, l.data(), r.data(), 16);
                for (int i = 0; i < 16; ++i)
                {
                    out[static_cast<size_t> (2 * (done + i))] = l[static_cast<size_t> (i)];
                    out[static_cast<size_t> (2 * (done + i) + 1)] = r[static_cast<size_t> (i)];
                }
            }
            return out;
        };
        const std::string what = std::string (c.streamed ? "streamed" : "memory") + ", channels " + std::to_string (c.firstChannels)
                                 + " then " + std::to_string (c.nextChannels);
        const std::vector<float> plain = render (MVoiceKernelLevel::plain);
        const std::vector<float> wide = render (MVoiceKernelLevel::wide);
        float loudestLate = 0.0f;
        for (size_t i = 0; i < plain.size(); ++i)
        {
            ASSERT_NEAR (wide[i], plain[i], 1e-6) << what << ", value " << i;
            // Only values from sample 4000 on count, well after the steal at 2000, so a loud value
            // here comes from the pending note.
            if (i >= 2 * 4000)
                loudestLate = std::max (loudestLate, std::fabs (plain[i]));
        }
        // The pending note sounds, so its samples are compared too.
        EXPECT_GT (loudestLate, 0.1f) << what;
    }
}

TEST (RefillSignals, RequestsMadeWhileABlockRendersAreServedWithoutAnotherSignal)
{
    // Voices that start or leave a half during a block ask for refills; the
    // one wake-up for all of them goes out when the block's voices have run.
    MInstrument engine;
    // The pool is set up for streamed int16 playback, so every voice reads through the stream.
    qtx::test::shapePool (engine, { true, true, 256, 4 });
    RampSoundFile::Options o;
    o.frames = 40000;
    qtx::test::addRampZone (engine, *engine.getGroup (0), o);
    // Four note-on messages (status 0x90, channel 0), one for each key, queued before the first
    // block.
    for (int key : { 60, 64, 67, 72 })
        engine.queueMidiEvent (0x90, 0, key, 100, 0);

    qtx::test::Outputs out (2, 64);
    // Sums the outstanding refill requests over every voice that is an MDSVoice; the dynamic_cast
    // leaves out any voice of another kind.
    auto outstanding = [&engine]
    {
        int requests = 0;
        for (int v = 0; v < engine.getVoiceCount(); ++v)
            if (auto* voice = dynamic_cast<MDSVoice*> (engine.getVoice (v)))
                requests += voice->getRequestCount();
        return requests;
    };
    int sounding = 0;
    for (int block = 0; block < 60; ++block)
    {
        out.render (engine, 64);
        // Nothing else signals the streaming thread here.
        for (int wait = 0; wait < 3000 && outstanding() > 0; ++wait)
            qtx::platform::sleepMilliseconds (1);
        ASSERT_EQ (outstanding(), 0) << "block " << block;
        // After the first block, counts the voices that are sounding; all four must be active, so
        // the requests come from real notes.
        if (block == 0)
            for (int v = 0; v < engine.getVoiceCount(); ++v)
                sounding += engine.getVoice (v)->isActive() ? 1 : 0;
    }
    EXPECT_EQ (sounding, 4);
}
