#include "engine/MGroup.h"
#include "engine/MInstrument.h"
#include "engine/voice/MDSVoice.h"
#include "engine/voice/MVoice.h"
#include "engine/voice/MZone.h"
#include "engine/voice/StreamingThread.h"
#include "tests/support/EngineFixtures.h"
#include "tests/support/InstrumentWriter.h"
#include "tests/support/LongInstrument.h"
#include "tests/support/RampSoundFile.h"
#include "tests/support/TempFolder.h"
#include "tests/support/WaveWriter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

using qtx::test::InstrumentWriter;
using qtx::test::RampSoundFile;
using qtx::test::TempFolder;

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
            // The wide loops round once where the plain ones round twice, and
            // the two voices meet the ends of their batches at different samples.
            for (size_t i = 0; i < 200; ++i)
            {
                ASSERT_NEAR (ml[i], sl[i], 1e-6) << "chunk " << chunk << " sample " << i << " rate " << c.rate;
                ASSERT_NEAR (mr[i], sr[i], 1e-6) << "chunk " << chunk << " sample " << i;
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
    const uint64_t releasesBefore = getStreamingThreadReleases();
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
    // Halves of 46 ms leave no time for the thread's own looks: the start and
    // each of the three halves left (at 4096, 6144 and 8192) woke it.
    EXPECT_GE (getStreamingThreadReleases() - releasesBefore, 4u);
}

TEST (StreamingThread, RefillsWithTimeToSpareWakeTheThreadOnlyWhenItSleeps)
{
    // Halves of a second: the voice asks for each fill a second before it
    // reads it, time enough for the thread's looks of its own.
    MInstrument engine;
    qtx::test::shapePool (engine, { true, true, 44100, 4 });
    MZone* zone = qtx::test::addRampZone (engine, *engine.getGroup (0), frames (400000));
    auto* voice = static_cast<MDSVoice*> (engine.getVoice (0));
    for (int wait = 0; wait < 10000 && isStreamingThreadPolling(); ++wait)
        qtx::platform::sleepMilliseconds (1);
    ASSERT_FALSE (isStreamingThreadPolling());

    const uint64_t releasesBefore = getStreamingThreadReleases();
    ASSERT_TRUE (voice->start (zone, 60, 127, 0));
    std::vector<float> out;
    constexpr int kBlock = 4096;
    for (int block = 0; block < 60; ++block)
    {
        // Faster than real time: the test waits where a host's clock would.
        for (int wait = 0; wait < 3000 && voice->getRequestCount() > 0; ++wait)
            qtx::platform::sleepMilliseconds (1);
        ASSERT_EQ (voice->getRequestCount(), 0) << "block " << block;
        std::vector<float> l (kBlock, 0.0f), r (kBlock, 0.0f);
        qtx::test::renderVoice (*voice, l.data(), r.data(), kBlock);
        out.insert (out.end(), l.begin(), l.end());
    }
    for (size_t k = 0; k < out.size(); ++k)
        ASSERT_EQ (out[k], RampSoundFile::left16 (k) / 32768.0f) << k;
    // Five halves left after the start; only the start's request, which
    // found the thread asleep, woke it.
    EXPECT_EQ (getStreamingThreadReleases() - releasesBefore, 1u);
    EXPECT_TRUE (isStreamingThreadPolling());

    // A request that cannot wait still wakes it at once.
    signalStreamingThread();
    EXPECT_EQ (getStreamingThreadReleases() - releasesBefore, 2u);

    // With nothing more asked for, it goes back to sleeping until woken.
    for (int wait = 0; wait < 10000 && isStreamingThreadPolling(); ++wait)
        qtx::platform::sleepMilliseconds (1);
    EXPECT_FALSE (isStreamingThreadPolling());
}

TEST (StreamingThread, ARequestMadeAsTheThreadStopsLookingIsServed)
{
    // The thread stops its own looks after a quiet spell; a request made
    // just then must wake it or be found by it, never wait forever.
    struct Client : QTXThreadClient
    {
        void threadCallback() override { seen.store (requested.load()); }
        std::atomic<int> requested { 0 };
        std::atomic<int> seen { 0 };
    };
    MInstrument engine;   // keeps the thread running
    Client client;
    registerThreadClient (&client);
    for (int round = 0; round < 2; ++round)
    {
        client.requested.store (100 + round);
        signalStreamingThreadSoon();
        for (int wait = 0; wait < 3000 && client.seen.load() != 100 + round; ++wait)
            qtx::platform::sleepMilliseconds (1);
        ASSERT_EQ (client.seen.load(), 100 + round);
        // The next request goes out about when the quiet spell ends: just
        // before, then just after. Either way it is served.
        std::this_thread::sleep_for (std::chrono::milliseconds (kStreamingPollMilliseconds * kStreamingIdlePolls - 10 + 20 * round));
        client.requested.store (200 + round);
        signalStreamingThreadSoon();
        for (int wait = 0; wait < 3000 && client.seen.load() != 200 + round; ++wait)
            qtx::platform::sleepMilliseconds (1);
        EXPECT_EQ (client.seen.load(), 200 + round) << "round " << round;
    }
    unregisterThreadClient (&client);
}

TEST (StreamingThread, SignalsSentBeforeItWakesAreAllServed)
{
    // Signals that find a wake-up already pending send none of their own:
    // whatever arrives while a pass is under way must still be served by a
    // later pass. The slow client keeps passes under way while requests come.
    struct Client : QTXThreadClient
    {
        void threadCallback() override
        {
            seen.store (requested.load());
            qtx::platform::sleepMilliseconds (1);
        }
        std::atomic<int> requested { 0 };
        std::atomic<int> seen { 0 };
    };
    MInstrument engine;   // keeps the thread running
    Client client;
    registerThreadClient (&client);
    for (int round = 1; round <= 200; ++round)
    {
        client.requested.store (round);
        signalStreamingThread();
        if (round % 3 == 0)
            std::this_thread::yield();
    }
    for (int wait = 0; wait < 3000 && client.seen.load() != 200; ++wait)
        qtx::platform::sleepMilliseconds (1);
    EXPECT_EQ (client.seen.load(), 200);
    unregisterThreadClient (&client);
}

namespace
{
    /** A note held through `blocks` blocks, rendered as a host does: the
        offline flag before each block. Left and right of each frame. */
    std::vector<float> renderHeldNote (MInstrument& engine, int blocks, int blockSize, bool offline)
    {
        qtx::test::Outputs out (2, blockSize);
        engine.queueMidiEvent (0x90, 0, 60, 127, 0);
        std::vector<float> frames;
        frames.reserve (static_cast<size_t> (blocks * blockSize * 2));
        for (int b = 0; b < blocks; ++b)
        {
            engine.setNonRealtime (offline);
            out.render (engine, blockSize);
            for (int i = 0; i < blockSize; ++i)
            {
                frames.push_back (out.at (0, i));
                frames.push_back (out.at (1, i));
            }
        }
        return frames;
    }

    /** Frames that are silent where the same note from memory sounds. */
    int silentFrames (const std::vector<float>& streamed, const std::vector<float>& memory)
    {
        int silent = 0;
        for (size_t i = 0; i + 1 < streamed.size(); i += 2)
            if (streamed[i] == 0.0f && streamed[i + 1] == 0.0f && (memory[i] != 0.0f || memory[i + 1] != 0.0f))
                ++silent;
        return silent;
    }
} // namespace

TEST (StreamingVoice, OfflineRenderWaitsForEveryRefill)
{
    // The smallest halves (256 frames) against 512-frame blocks rendered as
    // fast as the machine goes: the streaming thread as it is, reading the
    // WAV file for every half.
    TempFolder folder;
    const std::string streamedPath = qtx::test::writeLongInstrument (folder.path(), "streamed.qtx", true, MInstrument::kMinStreamBufferFrames);
    const std::string memoryPath = qtx::test::writeLongInstrument (folder.path(), "memory.qtx", false, MInstrument::kMinStreamBufferFrames);
    ASSERT_FALSE (streamedPath.empty());
    ASSERT_FALSE (memoryPath.empty());
    constexpr int kBlocks = 200, kBlockSize = 512;

    MInstrument memory;
    ASSERT_TRUE (memory.loadInstrumentFile (memoryPath));
    const auto reference = renderHeldNote (memory, kBlocks, kBlockSize, false);

    int silent[2] = { 0, 0 };
    for (bool offline : { false, true })
    {
        MInstrument streamed;
        ASSERT_TRUE (streamed.loadInstrumentFile (streamedPath));
        ASSERT_EQ (static_cast<MDSVoice*> (streamed.getVoice (0))->getHalfFrames(), MInstrument::kMinStreamBufferFrames);
        const auto out = renderHeldNote (streamed, kBlocks, kBlockSize, offline);
        silent[offline ? 1 : 0] = silentFrames (out, reference);
        if (offline)
        {
            // Every frame as from memory, not only no silence.
            for (size_t i = 0; i < out.size(); ++i)
                ASSERT_EQ (out[i], reference[i]) << "frame " << i / 2;
        }
    }
    const int total = kBlocks * kBlockSize;
    std::printf ("[ figure   ] silent frames of a held streamed note, %d frames in %d-frame blocks with 256-frame halves: "
                 "real time %d (%.1f %%), offline %d\n",
                 total, kBlockSize, silent[0], 100.0 * silent[0] / total, silent[1]);
    RecordProperty ("silentFramesRealtime", silent[0]);
    RecordProperty ("silentFramesOffline", silent[1]);
    EXPECT_EQ (silent[1], 0);
}

TEST (StreamingVoice, OfflineWaitForAStalledStreamIsBounded)
{
    // The streaming thread never serves this engine (it is not registered),
    // so the data cannot come: an offline block gives up, and plays the rest
    // of the block without waiting again.
    StreamBench b (256, true, frames (10000));
    ASSERT_TRUE (b.voice->start (b.zone, 60, 127, 0));
    b.engine.setNonRealtime (true);
    const auto began = std::chrono::steady_clock::now();
    const auto out = b.render (1024);
    const double seconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - began).count();
    std::printf ("[ figure   ] offline block against a stalled stream took %.2f s\n", seconds);
    EXPECT_LT (seconds, 60.0);   // one bounded wait, not one per late half
    EXPECT_EQ (RampSoundFile::frameOf (out[255]), 255.0);
    for (size_t k = 256; k < out.size(); ++k)
        ASSERT_EQ (out[k], 0.0f) << k;

    // The next block waits again; served, it reads on.
    b.engine.threadCallback();
    b.engine.setNonRealtime (true);
    const auto resumed = b.render (10);
    EXPECT_NE (resumed[0], 0.0f);
}

TEST (StreamingVoice, HalvesStayAtLeastAsLongAsTheHostsLargestBlock)
{
    MInstrument engine;
    qtx::test::shapePool (engine, { true, true, 256, 4 });
    MZone* zone = qtx::test::addRampZone (engine, *engine.getGroup (0), frames (20000));
    ASSERT_EQ (zone->getPreloadFrames(), 256);

    engine.setMaximumBlockSize (1024);
    auto halvesAtLeast = [&] (int wanted) {
        for (int i = 0; i < engine.getVoiceCount(); ++i)
            if (static_cast<MDSVoice*> (engine.getVoice (i))->getHalfFrames() < wanted)
                return false;
        return engine.getVoiceCount() > 0;
    };
    EXPECT_TRUE (halvesAtLeast (1024));
    EXPECT_EQ (engine.getStreamHalfFrames(), 1024);
    EXPECT_EQ (engine.settings.streamBufferFrames, 256);   // what states and files carry
    EXPECT_EQ (zone->getPreloadFrames(), 1024);            // the zone streams in the new halves
    for (int64_t frame : { 0, 255, 256, 1023 })
    {
        float l, r;
        zone->getFrame (frame, l, r);
        EXPECT_EQ (RampSoundFile::frameOf (l), static_cast<double> (frame));
    }
    auto* voice = static_cast<MDSVoice*> (engine.getVoice (0));
    ASSERT_TRUE (voice->start (zone, 60, 127, 0));
    voice->stop();

    // A smaller block keeps the longer halves.
    engine.setMaximumBlockSize (300);
    EXPECT_TRUE (halvesAtLeast (1024));

    // A later load of an instrument that stores 256-frame halves.
    TempFolder folder;
    const std::string path = qtx::test::writeLongInstrument (folder.path(), "small.qtx", true, 256);
    ASSERT_FALSE (path.empty());
    engine.setMaximumBlockSize (2048);
    ASSERT_TRUE (engine.loadInstrumentFile (path));
    EXPECT_TRUE (halvesAtLeast (2048));
    EXPECT_EQ (engine.settings.streamBufferFrames, 256);
    ASSERT_EQ (engine.getGroupCount(), 1);
    EXPECT_EQ (engine.getGroup (0)->getZone (0)->getPreloadFrames(), 2048);

    // It plays: every frame as from memory (offline, so the refills are in).
    MInstrument memory;
    ASSERT_TRUE (memory.loadInstrumentFile (qtx::test::writeLongInstrument (folder.path(), "memory.qtx", false, 256)));
    const auto streamed = renderHeldNote (engine, 20, 1024, true);
    const auto reference = renderHeldNote (memory, 20, 1024, false);
    ASSERT_EQ (streamed.size(), reference.size());
    for (size_t i = 0; i < streamed.size(); ++i)
        ASSERT_EQ (streamed[i], reference[i]) << "frame " << i / 2;
}

TEST (StreamingThread, AnEngineHoldingItsStructureDelaysNoOtherEnginesOfflineRender)
{
    // One streaming thread serves every engine of the process. Engine B is
    // busy the way a long load or a pool rebuild for many streamed zones
    // keeps it (its structure lock held for seconds), or loads again and
    // again, while A renders a streamed note offline: A's render must be
    // the one it makes alone, bit for bit.
    TempFolder folder;
    const std::string streamedPath = qtx::test::writeLongInstrument (folder.path(), "streamed.qtx", true, MInstrument::kMinStreamBufferFrames);
    ASSERT_FALSE (streamedPath.empty());
    constexpr int kBlocks = 200, kBlockSize = 512;

    std::vector<float> alone;
    {
        MInstrument a;
        ASSERT_TRUE (a.loadInstrumentFile (streamedPath));
        alone = renderHeldNote (a, kBlocks, kBlockSize, true);
    }

    enum class Busy { holdsTheLock, loadsAgain };
    for (const Busy busy : { Busy::holdsTheLock, Busy::loadsAgain })
    {
        SCOPED_TRACE (busy == Busy::holdsTheLock ? "B holds its structure lock" : "B loads again and again");
        MInstrument b;
        ASSERT_TRUE (b.loadInstrumentFile (streamedPath));
        MInstrument a;
        ASSERT_TRUE (a.loadInstrumentFile (streamedPath));

        std::atomic<bool> started { false }, finished { false };
        std::thread other ([&]
                           {
                               if (busy == Busy::holdsTheLock)
                               {
                                   MInstrument::ScopedStructureLock held (b);
                                   started = true;
                                   // Until A is done (bounded, so a fault only slows the test).
                                   for (int ms = 0; ms < 15000 && ! finished.load(); ++ms)
                                       qtx::platform::sleepMilliseconds (1);
                                   return;
                               }
                               started = true;
                               while (! finished.load())
                                   b.loadInstrumentFile (streamedPath);
                           });
        while (! started.load())
            std::this_thread::yield();
        const auto out = renderHeldNote (a, kBlocks, kBlockSize, true);
        finished = true;
        other.join();

        int differing = 0;
        for (size_t i = 0; i < out.size(); ++i)
            differing += out[i] != alone[i] ? 1 : 0;
        std::printf ("[ figure   ] %s: %d of %zu samples differ from the render made alone\n",
                     busy == Busy::holdsTheLock ? "B holding its structure lock" : "B loading again and again", differing,
                     out.size());
        EXPECT_EQ (differing, 0);
    }
}
