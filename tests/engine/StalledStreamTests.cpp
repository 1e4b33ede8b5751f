// Offline renders against a streaming thread whose reads are slow or never
// return: a render waits while reads go on, however long, and gives up on a
// read that does not return, playing the rest of the render as it should.

#include "engine/MGroup.h"
#include "engine/MInstrument.h"
#include "engine/voice/MDSVoice.h"
#include "engine/voice/MZone.h"
#include "engine/voice/StreamingThread.h"
#include "tests/support/EngineFixtures.h"
#include "tests/support/RampSoundFile.h"
#include "tests/support/RenderUntil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

using qtx::test::RampSoundFile;
using qtx::test::ReadGate;

namespace
{
    constexpr int kGatedBlock = 512;

    // Streaming voices with the smallest halves over one ramp zone whose
    // reads pass a gate; the process's streaming thread serves them.
    struct GatedStream
    {
        GatedStream (ReadGate* gate, uint64_t frames, int voices)
        {
            qtx::test::shapePool (engine, { true, true, MInstrument::kMinStreamBufferFrames, voices });
            RampSoundFile::Options o;
            o.frames = frames;
            o.gate = gate;
            zone = qtx::test::addRampZone (engine, *engine.getGroup (0), o);
        }

        bool caughtUp() const
        {
            for (int i = 0; i < engine.getVoiceCount(); ++i)
                if (static_cast<MDSVoice*> (engine.getVoice (i))->getRequestCount() != 0)
                    return false;
            return true;
        }

        MInstrument engine;
        MZone* zone = nullptr;
    };

    struct GatedNote
    {
        int block;
        int key;
    };

    /** Renders blocks [first, last) offline as a host does, each note at the
        start of its block; appends left and right of each frame. */
    void renderGated (MInstrument& engine, std::vector<float>& frames, int first, int last, const std::vector<GatedNote>& notes)
    {
        qtx::test::Outputs out (2, kGatedBlock);
        for (int b = first; b < last; ++b)
        {
            for (const GatedNote& n : notes)
                if (n.block == b)
                    engine.queueMidiEvent (0x90, 0, n.key, 127, 0);
            engine.setNonRealtime (true);
            out.render (engine, kGatedBlock);
            for (int i = 0; i < kGatedBlock; ++i)
            {
                frames.push_back (out.at (0, i));
                frames.push_back (out.at (1, i));
            }
        }
    }
} // namespace

TEST (StalledStream, AnOfflineRenderGivesUpOnAReadThatDoesNotReturnAndPlaysOnAfterIt)
{
    // Note A from block 0; the third read of the stream (A's fourth block of
    // 256 frames) never returns while blocks 0..39 render; note B starts in
    // block 4, note C in block 50, after the read has returned.
    constexpr int kHeldBlocks = 40, kBlocks = 80;
    constexpr uint64_t kFrames = 50000;
    const std::vector<GatedNote> notes { { 0, 60 }, { 4, 62 }, { 50, 64 } };
    constexpr int kLimitMs = 1000;

    std::vector<float> reference, alone;
    {
        GatedStream fast (nullptr, kFrames, 4);
        renderGated (fast.engine, reference, 0, kBlocks, notes);
    }
    {
        GatedStream fast (nullptr, kFrames, 4);
        renderGated (fast.engine, alone, 0, kHeldBlocks, { { 4, 62 } });
    }

    ReadGate gate;
    GatedStream held (&gate, kFrames, 4);
    held.engine.setStalledRefillLimit (kLimitMs);
    gate.holdFrom.store (gate.reads.load() + 3);

    std::vector<float> out;
    out.reserve (reference.size());
    std::atomic<bool> rendered { false };
    const auto began = std::chrono::steady_clock::now();
    std::thread host ([&]
                      {
                          renderGated (held.engine, out, 0, kHeldBlocks, notes);
                          rendered = true;
                      });
    // One give-up for the stalled read, not one per block that finds a half late.
    const bool ended = qtx::test::waitUntil ([&] { return rendered.load(); }, kHeldBlocks * kLimitMs / 2000.0);
    const double seconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - began).count();
    EXPECT_EQ (gate.held.load(), 1);
    gate.release();
    host.join();
    ASSERT_TRUE (ended) << "the render waited " << seconds << " s on a stalled read";
    std::printf ("[ figure   ] %d offline blocks against a read that never returned took %.2f s (give-up limit %d ms)\n",
                 kHeldBlocks, seconds, kLimitMs);

    ASSERT_TRUE (qtx::test::waitUntil ([&] { return gate.held.load() == 0 && held.caughtUp(); }, 10.0));
    renderGated (held.engine, out, kHeldBlocks, kBlocks, notes);
    ASSERT_EQ (out.size(), reference.size());

    for (size_t i = 0; i < out.size(); ++i)
    {
        const size_t frame = i / 2;
        if (frame < 768)
        {
            ASSERT_EQ (out[i], reference[i]) << "frame " << frame << ": A's preload and the two reads before the stalled one";
        }
        else if (frame >= 2048 && frame < 2048 + 256)
        {
            // B reads its 256 preloaded frames 1.12 times as fast; the last
            // output frames before its first read interpolate towards it.
            if (frame < 2048 + 200)
            {
                ASSERT_EQ (out[i], alone[i]) << "frame " << frame << ": B's preload, with A silent";
            }
        }
        else if (frame < static_cast<size_t> (kHeldBlocks * kGatedBlock))
        {
            ASSERT_EQ (out[i], 0.0f) << "frame " << frame << ": the parts the stalled read held up";
        }
        else if (frame >= static_cast<size_t> ((kHeldBlocks + 1) * kGatedBlock))
        {
            ASSERT_EQ (out[i], reference[i]) << "frame " << frame << ": A and B after the read returned, and C";
        }
    }
}

TEST (StalledStream, ASlowButMovingStreamRendersAsAFastOne)
{
    // Every read takes 5 ms, and another engine has 256 of them queued in
    // the streaming thread's pass when this one's render begins: its first
    // refill waits behind all of them, longer than the give-up limit, while
    // reads go on. Nothing may play differently from a fast stream.
    constexpr int kBlocks = 30, kBusyVoices = 128, kDelayMicroseconds = 5000, kLimitMs = 1000;
    constexpr uint64_t kFrames = 40000;
    const std::vector<GatedNote> notes { { 0, 60 } };

    std::vector<float> reference;
    {
        GatedStream fast (nullptr, kFrames, 2);
        renderGated (fast.engine, reference, 0, kBlocks, notes);
    }

    // Holds the streaming thread at the start of a pass, before the two
    // engines, while the other engine's voices start: that pass then reads
    // all of theirs before this engine's first refill.
    struct PassHolder : QTXThreadClient
    {
        PassHolder() { registerThreadClient (this); }
        ~PassHolder()
        {
            armed = false;
            unregisterThreadClient (this);
        }
        void threadCallback() override
        {
            if (! armed.load())
                return;
            inside = true;
            qtx::test::waitUntil ([this] { return ! armed.load(); }, 10.0);
        }
        std::atomic<bool> armed { false }, inside { false };
    } holder;

    ReadGate gate;
    GatedStream busy (&gate, kFrames, kBusyVoices);
    GatedStream slow (&gate, kFrames, 2);
    slow.engine.setStalledRefillLimit (kLimitMs);
    gate.delayMicroseconds.store (kDelayMicroseconds);
    holder.armed = true;
    signalStreamingThread();
    ASSERT_TRUE (qtx::test::waitUntil ([&] { return holder.inside.load(); }, 10.0));
    for (int i = 0; i < kBusyVoices; ++i)
        ASSERT_TRUE (busy.engine.getVoice (i)->start (busy.zone, 60, 127, 0));
    holder.armed = false;

    std::vector<float> out;
    const auto began = std::chrono::steady_clock::now();
    renderGated (slow.engine, out, 0, 1, notes);
    const double firstBlockMs = std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - began).count();
    renderGated (slow.engine, out, 1, kBlocks, notes);
    std::printf ("[ figure   ] first offline block behind %d reads of %d ms took %.0f ms (give-up limit %d ms)\n",
                 2 * kBusyVoices, kDelayMicroseconds / 1000, firstBlockMs, kLimitMs);
    // The case this test is for: a wait that outlasted the limit.
    EXPECT_GT (firstBlockMs, kLimitMs);

    ASSERT_EQ (out.size(), reference.size());
    int differing = 0, silent = 0;
    size_t first = out.size();
    for (size_t i = 0; i < out.size(); ++i)
    {
        if (out[i] == reference[i])
            continue;
        ++differing;
        silent += out[i] == 0.0f ? 1 : 0;
        first = std::min (first, i);
    }
    EXPECT_EQ (differing, 0) << "of " << out.size() << " samples, " << silent << " of them silent, from frame " << first / 2;
}
