#pragma once
// A stream voice's frames as the voice kernel's batches read them.

#include "engine/voice/MDSVoice.h"
#include "engine/voice/MVoiceKernel.h"

#include <cstdint>

/** The buffers of a streaming voice as the stream rules read them: the
    current block, the saved frame before it and the first frames of the
    block after it (silence until that block has arrived). */
template <typename T, int Channels>
struct StreamSource
{
    static constexpr bool kStream = true;
    static constexpr float scale = mvoice_frames::rawScale<T>();
    static constexpr int kChannels = Channels;
    using Sample = T;

    MDSVoice& v;
    const T* halves[2];
    const T* current = nullptr;
    int64_t frames;
    double baseFrame = 0.0;
    bool ready = true;

    explicit StreamSource (MVoice& voice) noexcept : StreamSource (static_cast<MDSVoice&> (voice)) {}
    explicit StreamSource (MDSVoice& voice) noexcept
        : v (voice),
          halves { static_cast<const T*> (voice.halfData (0)), static_cast<const T*> (voice.halfData (1)) },
          frames (voice.halfFrames)
    {
    }

    /** The halves keep their sample type; a zone keeps its channels while it plays. */
    static bool matches (const MVoice&) noexcept { return true; }

    void begin() noexcept
    {
        if (! v.currentReady)
            v.currentReady = v.awaitFill (v.currentBuffer, v.blockIndex - 1);
        ready = v.currentReady;
        current = static_cast<const T*> (v.currentData);
        baseFrame = static_cast<double> (v.blockIndex * frames);
    }

    mvoice_detail::StreamLocator locator() const noexcept { return { baseFrame, frames }; }
    double streamPosition() const noexcept { return v.streamPosition; }
    double nextCrossing() const noexcept { return v.nextCrossing; }
    void moveStream (double streamPosition) noexcept { v.streamPosition = streamPosition; }
    /** The stream position has passed into the next block. */
    void cross() noexcept { v.crossBlock(); }

    inline const T* interior (int32_t i) const noexcept
    {
        return ready && i >= 1 && i + 2 < frames ? current + (i - 1) * Channels : nullptr;
    }

    inline bool allInterior (int32_t lowest, int32_t highest) const noexcept
    {
        return ready && lowest >= 1 && highest + 2 < frames;
    }

    /** Frame 0 of the current block, from which interior indices count. */
    inline const T* first() const noexcept { return current; }

    inline void frameOf (const T* data, int64_t i, float* y) const noexcept
    {
        y[0] = mvoice_frames::rawOf (data[i * Channels]);
        y[1] = mvoice_frames::rawOf (data[i * Channels + (Channels - 1)]);
    }

    inline void nextFrame (int64_t i, float* y) const noexcept
    {
        const int half = static_cast<int> (v.blockIndex & 1);
        if (v.awaitFill (half, v.blockIndex))
            frameOf (halves[half], i, y);
        else
            y[0] = y[1] = 0.0f;
    }

    inline void raw (int32_t i, float (&y)[4][2]) const noexcept
    {
        if (! ready)
        {
            for (auto& frame : y)
                frame[0] = frame[1] = 0.0f;
            return;
        }
        if (i == 0)
        {
            y[0][0] = v.savedLeft / scale;
            y[0][1] = v.savedRight / scale;
        }
        else
            frameOf (current, i - 1, y[0]);
        frameOf (current, i, y[1]);
        if (i + 1 < frames)
            frameOf (current, i + 1, y[2]);
        else
            nextFrame (i + 1 - frames, y[2]);
        if (i + 2 < frames)
            frameOf (current, i + 2, y[3]);
        else
            nextFrame (i + 2 - frames, y[3]);
    }
};
