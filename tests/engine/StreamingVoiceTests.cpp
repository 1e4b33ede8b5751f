#include "engine/MGroup.h"
#include "engine/MInstrument.h"
#include "engine/voice/MDSVoice.h"
#include "engine/voice/MVoice.h"
#include "engine/voice/MZone.h"
#include "engine/voice/StreamingThread.h"
#include "tests/support/EngineFixtures.h"
#include "tests/support/RampSoundFile.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

using qtx::test::RampSoundFile;

namespace
{
    // An engine with streaming voices whose refills the test serves by hand.
    struct StreamBench
    {
        StreamBench (int bufferFrames, bool int16, const RampSoundFile::Options& sample,
                     const std::function<void (MZoneSettings&)>& edit = {})
        {
            unregisterThreadClient (&engine);
            qtx::test::shapePool (engine, { true, int16, bufferFrames, 2 });
            zone = qtx::test::addRampZone (engine, *engine.getGroup (0), sample, edit);
            voice = static_cast<MDSVoice*> (engine.getVoice (0));
        }

        std::vector<float> render (int count)
        {
            std::vector<float> l (static_cast<size_t> (count), 0.0f), r (static_cast<size_t> (count), 0.0f);
            qtx::test::renderVoice (*voice, l.data(), r.data(), count);
            return l;
        }

        MInstrument engine;
        MZone* zone = nullptr;
        MDSVoice* voice = nullptr;
    };

    RampSoundFile::Options frames (uint64_t n, int channels = 2, int rate = 44100)
    {
        RampSoundFile::Options o;
        o.frames = n;
        o.channels = channels;
        o.sampleRate = rate;
        return o;
    }
} // namespace

TEST (StreamingVoice, ChangesHalvesAtEachBufferLengthAndAsksForTheHalfItLeft)
{
    StreamBench b (44100, false, frames (200000));
    ASSERT_TRUE (b.voice->start (b.zone, 60, 127, 0));
    EXPECT_EQ (b.voice->getRequestCount(), 2);
    EXPECT_EQ (b.voice->getRequestedHalf(), -1);
    EXPECT_EQ (b.voice->getCurrentBuffer(), -1);
    b.engine.threadCallback();
    EXPECT_EQ (b.voice->getRequestCount(), 0);
    EXPECT_EQ (b.voice->getNextFilePosition(), 132300);

    auto out = b.render (44100);
    EXPECT_EQ (b.voice->getCurrentBuffer(), 0);   // from the preload without a request
    EXPECT_EQ (b.voice->getRequestCount(), 0);
    auto more = b.render (44100);
    out.insert (out.end(), more.begin(), more.end());
    EXPECT_EQ (b.voice->getCurrentBuffer(), 1);
    EXPECT_EQ (b.voice->getRequestedHalf(), 0);
    EXPECT_EQ (b.voice->getRequestCount(), 1);
    b.engine.threadCallback();
    EXPECT_EQ (b.voice->getNextFilePosition(), 176400);
    more = b.render (44100);
    out.insert (out.end(), more.begin(), more.end());
    EXPECT_EQ (b.voice->getCurrentBuffer(), 0);
    EXPECT_EQ (b.voice->getRequestedHalf(), 1);
    b.engine.threadCallback();
    more = b.render (1000);
    out.insert (out.end(), more.begin(), more.end());

    for (size_t k = 0; k < out.size(); ++k)
        ASSERT_EQ (RampSoundFile::frameOf (out[k]), static_cast<double> (k)) << k;
}

TEST (StreamingVoice, PlaysTheSameSamplesAsAVoiceFromMemory)
{
    struct Case { bool int16; int channels; int rate; int interpolation; bool loop; };
    // Fractional positions only without a loop and from frame 0: a voice from
    // memory takes the neighbours beyond the loop end, and the one before the
    // start frame, from the sample; the stream takes them from the unrolled
    // loop and from silence.
    const Case cases[] = {
        { false, 2, 66150, 2, false }, { true, 2, 66150, 2, false }, { false, 1, 33075, 1, false },
        { true, 2, 22050, 7, false },  { true, 1, 44100, 0, true },   { false, 2, 88200, 2, true },
        { true, 2, 44100, 2, true },
    };
    for (const auto& c : cases)
    {
        auto edit = [&] (MZoneSettings& z)
        {
            if (c.loop)
            {
                z.startFrame = 37;
                z.loopMode = 2;
                z.loopStart = 1000;
                z.loopEnd = 2500;
            }
        };
        StreamBench streamed (512, c.int16, frames (30000, c.channels, c.rate), edit);
        MInstrument memoryEngine;
        qtx::test::shapePool (memoryEngine, { false, c.int16, 44100, 2 });
        MZone* memoryZone = qtx::test::addRampZone (memoryEngine, *memoryEngine.getGroup (0), frames (30000, c.channels, c.rate), edit);
        streamed.engine.settings.interpolation = memoryEngine.settings.interpolation = c.interpolation;

        MVoice* memory = memoryEngine.getVoice (0);
        ASSERT_TRUE (memory->start (memoryZone, 60, 127, 0));
        ASSERT_TRUE (streamed.voice->start (streamed.zone, 60, 127, 0));
        for (int chunk = 0; chunk < 60; ++chunk)
        {
            streamed.engine.threadCallback();
            std::vector<float> ml (200, 0.0f), mr (200, 0.0f), sl (200, 0.0f), sr (200, 0.0f);
            qtx::test::renderVoice (*memory, ml.data(), mr.data(), 200);
            qtx::test::renderVoice (*streamed.voice, sl.data(), sr.data(), 200);
            for (size_t i = 0; i < 200; ++i)
            {
                ASSERT_EQ (ml[i], sl[i]) << "chunk " << chunk << " sample " << i << " rate " << c.rate;
                ASSERT_EQ (mr[i], sr[i]) << "chunk " << chunk << " sample " << i;
            }
        }
        EXPECT_EQ (memory->isActive(), streamed.voice->isActive());
    }
}

TEST (StreamingVoice, LoopEndingInsideThePreloadRefillsFromTheFrameAfterIt)
{
    StreamBench b (44100, false, frames (30000), [] (MZoneSettings& z) { z.loopMode = 2; z.loopStart = 1000; z.loopEnd = 21000; });
    ASSERT_TRUE (b.voice->start (b.zone, 60, 127, 0));
    b.engine.threadCallback();
    const float* half0 = static_cast<const float*> (b.voice->getHalf (0));
    EXPECT_EQ (RampSoundFile::frameOf (half0[0]), 4100.0);
}

TEST (StreamingVoice, LateHalfPlaysSilenceUntilItArrives)
{
    StreamBench b (1000, true, frames (10000));
    ASSERT_TRUE (b.voice->start (b.zone, 60, 127, 0));
    auto preload = b.render (1000);
    EXPECT_EQ (RampSoundFile::frameOf (preload[999]), 999.0);
    auto starved = b.render (10);
    for (float v : starved)
        EXPECT_EQ (v, 0.0f);
    b.engine.threadCallback();
    auto resumed = b.render (5);
    EXPECT_EQ (RampSoundFile::frameOf (resumed[0]), 1010.0);
    EXPECT_EQ (RampSoundFile::frameOf (resumed[4]), 1014.0);
}

TEST (StreamingVoice, StopWithdrawsOutstandingRefills)
{
    auto sample = frames (10000);
    StreamBench b (1000, false, sample);
    auto* reader = static_cast<RampSoundFile*> (b.zone->getReader());
    ASSERT_TRUE (b.voice->start (b.zone, 60, 127, 0));
    EXPECT_EQ (b.voice->getRequestCount(), 2);
    b.voice->stop();
    EXPECT_EQ (b.voice->getRequestCount(), 0);
    const uint64_t before = reader->framesRead;
    b.engine.threadCallback();
    EXPECT_EQ (reader->framesRead, before);
}

TEST (StreamingVoice, RestartServesTheNewNoteOnly)
{
    StreamBench b (1000, false, frames (10000));
    MZone* later = qtx::test::addRampZone (b.engine, *b.engine.getGroup (0), frames (10000), [] (MZoneSettings& z) { z.startFrame = 5000; });
    ASSERT_TRUE (b.voice->start (b.zone, 60, 127, 0));
    b.voice->stop();
    ASSERT_TRUE (b.voice->start (later, 60, 127, 0));
    b.engine.threadCallback();
    auto out = b.render (1500);
    EXPECT_EQ (RampSoundFile::frameOf (out[0]), 5000.0);
    EXPECT_EQ (RampSoundFile::frameOf (out[1499]), 6499.0);
}

TEST (StreamingVoice, RefusesAZoneOfAnotherBlockSizeOrSampleType)
{
    StreamBench b (1000, false, frames (10000));
    b.engine.settings.sixteenBitSamples = 1;
    MZone* int16Zone = qtx::test::addRampZone (b.engine, *b.engine.getGroup (0), frames (10000));
    b.engine.settings.sixteenBitSamples = 0;
    MZone* longerZone = qtx::test::addRampZone (b.engine, *b.engine.getGroup (0), frames (10000));
    longerZone->setPreloadFrames (2000);
    EXPECT_FALSE (b.voice->start (int16Zone, 60, 127, 0));
    EXPECT_FALSE (b.voice->start (longerZone, 60, 127, 0));
    EXPECT_FALSE (b.voice->isActive());
}

TEST (StreamingThread, EnginesShareOneThreadThatTheLastOneStops)
{
    const int startsBefore = getStreamingThreadStarts();
    {
        auto first = std::make_unique<MInstrument>();
        EXPECT_TRUE (isStreamingThreadRunning());
        const int starts = getStreamingThreadStarts();
        {
            MInstrument second;
            EXPECT_EQ (getStreamingThreadStarts(), starts);
            EXPECT_EQ (getStreamingEngineCount(), 2);
            first.reset();
            EXPECT_TRUE (isStreamingThreadRunning());
        }
        EXPECT_FALSE (isStreamingThreadRunning());
        EXPECT_EQ (getStreamingEngineCount(), 0);
    }
    MInstrument later;
    EXPECT_TRUE (isStreamingThreadRunning());
    EXPECT_EQ (getStreamingThreadStarts(), startsBefore + 2);
}

TEST (StreamingThread, ServesTheVoicesOfRegisteredEngines)
{
    MInstrument engine;
    qtx::test::shapePool (engine, { true, true, 2048, 4 });
    MZone* zone = qtx::test::addRampZone (engine, *engine.getGroup (0), frames (30000));
    auto* voice = static_cast<MDSVoice*> (engine.getVoice (0));
    ASSERT_TRUE (voice->start (zone, 60, 127, 0));

    // The thread refills each half after the voice has left it; give it the
    // time a real block takes before reading on.
    std::vector<float> out;
    for (int block = 0; block < 40; ++block)
    {
        for (int wait = 0; wait < 2000 && voice->getRequestCount() > 0; ++wait)
            qtx::platform::sleepMilliseconds (1);
        std::vector<float> l (256, 0.0f), r (256, 0.0f);
        qtx::test::renderVoice (*voice, l.data(), r.data(), 256);
        out.insert (out.end(), l.begin(), l.end());
    }
    for (size_t k = 0; k < out.size(); ++k)
        ASSERT_EQ (out[k], RampSoundFile::left16 (k) / 32768.0f) << k;
}
