// Threads meeting in the engine: rendering on an audio thread, the real
// streaming thread refilling, and a loader clearing and rebuilding the
// pool, groups and zones at the same time. Run under ThreadSanitizer.

#include "engine/MGroup.h"
#include "engine/MInstrument.h"
#include "engine/voice/MVoice.h"
#include "engine/voice/MZone.h"
#include "engine/voice/StreamingThread.h"
#include "tests/support/EngineFixtures.h"
#include "tests/support/RampSoundFile.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <random>
#include <thread>
#include <vector>

using qtx::test::RampSoundFile;

namespace
{
    void addZones (MInstrument& engine, MGroup& group, int count, std::mt19937& random)
    {
        for (int i = 0; i < count; ++i)
        {
            RampSoundFile::Options o;
            o.frames = 3000 + static_cast<uint64_t> (random() % 20000);
            o.channels = 1 + static_cast<int> (random() % 2);
            o.sampleRate = 22050 + static_cast<int> (random() % 44100);
            const bool loop = random() % 2 == 0;
            const int key = static_cast<int> (random() % 128);
            qtx::test::addRampZone (engine, group, o, [&] (MZoneSettings& z)
                                    {
                                        z.keyLow = key;
                                        z.keyHigh = std::min (127, key + 12);
                                        z.rootKey = key;
                                        if (loop)
                                        {
                                            z.loopMode = 2;
                                            z.loopStart = 200;
                                            z.loopEnd = 1700;
                                            z.loopCrossfade = 1;
                                        }
                                    });
        }
    }

    // Renders blocks with notes until told to stop; checks every sample.
    void renderUntil (MInstrument& engine, std::atomic<bool>& stop, std::atomic<int>& blocks, std::atomic<bool>& bad)
    {
        std::mt19937 random (1);
        qtx::test::Outputs out (4, 256);
        while (! stop.load())
        {
            for (int n = 0; n < 3; ++n)
                engine.queueMidiEvent (0x90, 0, static_cast<int> (random() % 128), 1 + static_cast<int> (random() % 127),
                                       static_cast<int> (random() % 256));
            engine.queueMidiEvent (0x80, 0, static_cast<int> (random() % 128), 0, static_cast<int> (random() % 256));
            out.render (engine, 256);
            for (int c = 0; c < 4; ++c)
                for (int i = 0; i < 256; ++i)
                    if (! std::isfinite (out.at (c, i)) || std::fabs (out.at (c, i)) > 1.0f)
                        bad = true;
            ++blocks;
        }
    }

    void rebuildWhileRendering (bool streaming)
    {
        MInstrument engine;
        qtx::test::shapePool (engine, { streaming, true, 512, 16 });
        std::mt19937 random (2);
        addZones (engine, *engine.getGroup (0), 8, random);

        std::atomic<bool> stop { false }, bad { false };
        std::atomic<int> blocks { 0 };
        std::thread audio ([&] { renderUntil (engine, stop, blocks, bad); });
        std::thread message ([&]
                             {
                                 int i = 0;
                                 while (! stop.load())
                                 {
                                     engine.setPitchWheel ((i % 21 - 10) / 10.0f);
                                     engine.queueMidiEvent (0xB0, 0, 64, (i % 2) * 127, -1);
                                     (void) engine.getActiveGroups();
                                     ++i;
                                     std::this_thread::yield();
                                 }
                             });

        for (int cycle = 0; cycle < 12; ++cycle)
        {
            engine.clearInstrument();
            if (cycle % 3 == 1)
            {
                engine.settings.pendingDiskStreaming = streaming ? 1 : 0;
                engine.settings.pendingVoiceCount = 4 + cycle;
                engine.settings.pendingStreamBufferFrames = cycle % 2 == 0 ? 512 : 1024;
                engine.settings.pendingSixteenBitSamples = cycle % 2;
                engine.applyPendingSettings();
                engine.buildVoicePool();
            }
            for (int g = 0; g < 3; ++g)
            {
                MGroup* group;
                {
                    // A loader fills a new group's record while rendering stays out.
                    MInstrument::ScopedStructureLock lock (engine);
                    group = engine.createGroup ("Group");
                    group->settings.zoneSelection = g;
                    group->settings.outputPair = g;
                    addZones (engine, *group, 4, random);
                }
                group->updateZoneCoefficients();
                engine.activateGroup (group);
            }
            engine.setCurrentGroupIndex (cycle % 3);
            engine.deactivateGroup (engine.getGroup (1));
            engine.updateMasterParameters();
            engine.releaseVoices (false, cycle % 2 == 0);
            // Let some blocks through between rebuilds.
            const int target = blocks.load() + 3;
            for (int wait = 0; wait < 2000 && blocks.load() < target; ++wait)
                std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }
        stop = true;
        audio.join();
        message.join();
        EXPECT_FALSE (bad.load());
        EXPECT_GT (blocks.load(), 12);
    }
} // namespace

TEST (Concurrency, StreamingThreadServesVoicesWhileThePoolAndZonesAreRebuilt)
{
    rebuildWhileRendering (true);
}

TEST (Concurrency, RenderingGoesOnWhileAnotherThreadClearsAndChangesGroups)
{
    rebuildWhileRendering (false);
}

TEST (Concurrency, EnginesComeAndGoOnSeveralThreadsAroundTheStreamingThread)
{
    MInstrument keeper;   // keeps the thread running throughout
    std::vector<std::thread> threads;
    for (int t = 0; t < 3; ++t)
        threads.emplace_back ([t]
                              {
                                  for (int i = 0; i < 4; ++i)
                                  {
                                      MInstrument engine;
                                      qtx::test::shapePool (engine, { true, true, 512, 2 });
                                      MZone* zone = qtx::test::addRampZone (engine, *engine.getGroup (0), {});
                                      engine.getVoice (0)->start (zone, static_cast<uint8_t> (60 + t), 100, 0);
                                      signalStreamingThread();
                                  }
                              });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ (getStreamingEngineCount(), 1);
    EXPECT_TRUE (isStreamingThreadRunning());
}
