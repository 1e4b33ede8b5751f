#pragma once
// The engine's short runs: the steady voices of a pair rendered ahead
// together. At a window's start every steady sounding voice renders its next
// MVoice::kAheadFrames samples into its own copy (MVoice::fillAhead) and into
// its pair's sum; each short run then plays its part of the sums, and the
// voices' states move on with it (MVoice::advanceAhead). A voice whose note
// changes takes its samples out of the sum (withdraw), as does one whose
// group moves to another pair; a moving bend, an LFO, new zone gains, another
// pair count or a longer run end the window (MInstrument::renderVoices).
//
// Threads: audio, or any other holding the structure lock

#include "engine/voice/MVoice.h"

#include <cstdint>
#include <vector>

class MAheadWindow
{
public:
    /** Pairs a window can hold; voices of other pairs play their own way. */
    static constexpr int kPairs = 16;

    // Threads: audio, or any other holding the structure lock
    bool isOpen() const noexcept { return end != 0; }

    /** Whether the window, as it is, can play the next count samples of the
        engine whose zone epoch and pair count are those given. */
    // Threads: audio
    bool holds (int count, uint32_t zoneEpoch, int pairs) const noexcept
    {
        return end - next >= count && epoch == zoneEpoch && windowPairs == pairs;
    }

    /** Starts a window: voices join it with join(). zoneEpoch is read
        before the voices read the zones' gains, so a change after it ends
        the window at the next run. */
    // Threads: audio
    void open (uint32_t zoneEpoch, int pairs) noexcept;

    /** Renders the voice's stretch ahead into its pair's sum and lets it
        join; false, with nothing changed, when it has none (it plays its
        own way). setting: the group's output pair setting. */
    // Threads: audio
    bool join (MVoice& voice, int pair, const int32_t* setting, const MVoiceRunState& state) noexcept;

    /** Ends the window: every voice of the pool leaves it. */
    // Threads: audio, or any other holding the structure lock
    void close (const std::vector<MVoice*>& pool) noexcept;

    /** Takes a voice's samples out of its pair's sum from the next sample
        on; the last voice of a pair leaves exact silence. */
    // Threads: audio, or any other holding the structure lock
    void withdraw (MVoice& voice) noexcept;

    /** Samples of the window played once the next count are. */
    // Threads: audio
    int playedAfter (int count) const noexcept { return next + count; }

    /** Adds the next count samples of every pair's sum into its channels
        from offset on, marks the pairs in reached, and moves on. */
    // Threads: audio
    void play (float** channels, int offset, int count, uint64_t& reached) noexcept;

private:
    float sumLeft[kPairs][MVoice::kAheadFrames] = {};
    float sumRight[kPairs][MVoice::kAheadFrames] = {};
    int voicesOf[kPairs] = {};
    uint32_t used = 0;    // pairs with voices
    int next = 0;         // samples played
    int end = 0;          // samples held; 0: closed
    uint32_t epoch = 0;
    int windowPairs = 0;
};
