#pragma once
// A voice that streams its zone from disk. Its stream is the sample as the
// zone unrolls it from the start frame: the first block is the zone's
// preload, then half 0, half 1, half 0 ... each refilled by the streaming
// thread after the voice has left it.
//
// In real time the audio thread never waits for the streaming thread.
// Requests are published through atomics: a start bumps a generation and
// asks for fills 0 and 1; leaving a half asks for the next fill. Each
// finished fill tags its half with the generation and fill number, and the
// voice reads a half (or peeks into it for interpolation) only when the tag
// is the one it expects; a half that is late plays as silence until it
// arrives. Offline (MInstrument::setNonRealtime) the voice waits for a late
// fill instead, while the streaming thread makes progress.

#include "engine/voice/MVoice.h"

#include <atomic>
#include <cstdint>
#include <memory>

class MDSVoice : public MVoice
{
public:
    /** Two halves of halfFrames stereo frames each, int16 or float, zeroed. */
    // Threads: any but audio; holding the structure lock
    MDSVoice (MInstrument* engine, int32_t halfFrames, bool int16Halves);
    // Threads: any but audio; holding the structure lock
    ~MDSVoice() override;

    /** Asks the streaming thread for the next fill of a half. */
    // Threads: audio
    void requestRefill (int half) noexcept;
    /** Reads the next stream block into a half. */
    // Threads: streaming
    void refillHalf (int half);
    /** Serves the fills asked for so far. */
    // Threads: streaming
    void serviceRefill();

    // Inspection, for the engine and tests: what the audio thread keeps.
    // Threads: audio
    int32_t getCurrentBuffer() const noexcept { return currentBuffer; }
    // Threads: audio
    int32_t getRequestedHalf() const noexcept { return requestedHalf; }
    /** Fills asked for and not yet served. */
    // Threads: any
    int32_t getRequestCount() const noexcept;
    /** Where the streaming thread reads next. */
    // Threads: streaming
    int64_t getNextFilePosition() const noexcept { return nextFilePosition; }
    // Threads: any
    int32_t getHalfFrames() const noexcept { return halfFrames; }
    /** A half's memory; its content belongs to the streaming thread until
        the fill it holds is tagged. */
    // Threads: any
    const void* getHalf (int half) const noexcept;

    /** What a steady stretch of the voice reads: its current block. */
    // Threads: audio
    mvoice_detail::SteadyView steadyView() const noexcept
    {
        return { currentData, currentReady && currentData != nullptr, true, static_cast<int32_t> (halfFrames - 3),
                 streamPosition, nextCrossing, static_cast<double> (blockIndex * halfFrames) };
    }

protected:
    /** Also refuses a zone that is not streamed in this voice's block size
        and sample type. */
    bool startNote (MZone* zone, uint8_t key, uint8_t velocity, uint8_t channel) noexcept override;
    /** Ends the note and withdraws its outstanding refills. */
    void stopNote() noexcept override;
    /** The stream's entries, for the halves' sample type. */
    void chooseEntries() noexcept override;

private:
    template <typename T, int Channels> friend struct StreamSource;

    void* halfData (int half) const noexcept;
    /** Whether a fill asked for now leaves the streaming thread time for
        its next look of its own, so that it needs no wake-up. */
    bool fillCanWait() const noexcept;
    /** The voice has just passed the end of its current block. */
    void crossBlock() noexcept;
    /** One frame of the current buffer (the preload or a half). */
    void readCurrentFrame (int64_t index, float& left, float& right) const noexcept;
    bool halfHolds (int half, int64_t fillIndex) const noexcept;
    /** halfHolds, waiting for a fill that was asked for while the engine
        renders offline. */
    bool awaitFill (int half, int64_t fillIndex) noexcept;
    void publish (uint32_t fills) noexcept;
    bool accepts (const MZone* candidate) const noexcept;

    const int32_t halfFrames;
    const bool halvesInt16;
    std::unique_ptr<float[]> floatHalves[2];
    std::unique_ptr<int16_t[]> int16Halves[2];

    // Audio thread.
    double streamPosition = 0.0;
    int32_t currentBuffer = -1;      // -1 preload, 0 or 1 a half
    int64_t blockIndex = 0;          // block of the stream being read; 0 = preload
    double nextCrossing = 0.0;       // stream position where the next block begins
    const void* currentData = nullptr;
    bool currentReady = true;
    uint32_t generation = 0;
    uint32_t fillsWanted = 0;
    int32_t requestedHalf = -1;

    // Shared with the streaming thread.
    std::atomic<uint64_t> wanted { 0 };          // generation << 32 | fills wanted
    std::atomic<MZone*> streamZone { nullptr };
    std::atomic<uint64_t> streamOrigin { 0 };    // file position of fill 0
    std::atomic<uint64_t> filledTag[2] {};        // generation << 32 | fill + 1
    std::atomic<uint64_t> served { 0 };           // generation << 32 | fills done

    // Streaming thread.
    uint32_t servedGeneration = 0;
    uint32_t fillsServed = 0;
    MZone* servedZone = nullptr;
    int64_t nextFilePosition = 0;
};
