#include "engine/voice/MDSVoice.h"

#include "engine/MInstrument.h"
#include "engine/voice/MVoiceKernel.h"
#include "engine/voice/MZone.h"
#include "engine/voice/StreamingThread.h"

#include <cmath>
#include <cstring>
#include <new>

using namespace mvoice_detail;

namespace
{
    inline uint64_t pack (uint32_t high, uint32_t low) noexcept
    {
        return (static_cast<uint64_t> (high) << 32) | low;
    }
} // namespace

/** Reads a streaming voice's buffers by the rules of the stream: the current
    block, the saved frame before it and the first frames of the block after. */
template <typename T, int Channels, int Mode>
struct StreamSource
{
    MDSVoice& v;
    const T* halves[2];
    int mode;

    StreamSource (MDSVoice& voice, int runtimeMode) noexcept
        : v (voice),
          halves { static_cast<const T*> (voice.halfData (0)), static_cast<const T*> (voice.halfData (1)) },
          mode (runtimeMode)
    {
    }

    static inline void frameOf (const T* data, int64_t i, float& l, float& r) noexcept
    {
        if constexpr (Channels == 1)
            l = r = toFloat (data[i]);
        else
        {
            l = toFloat (data[2 * i]);
            r = toFloat (data[2 * i + 1]);
        }
    }

    /** Frame i of the block after the current one; silence until it arrives. */
    inline void nextFrame (int64_t i, float& l, float& r) const noexcept
    {
        const int half = static_cast<int> (v.blockIndex & 1);
        if (v.halfHolds (half, v.blockIndex))
            frameOf (halves[half], i, l, r);
        else
            l = r = 0.0f;
    }

    inline void read (double, double increment, float& l, float& r) noexcept
    {
        const double sp = v.streamPosition;
        if (! v.currentReady)
            v.currentReady = v.halfHolds (v.currentBuffer, v.blockIndex - 1);
        if (v.currentReady)
            readAt (sp, l, r);
        v.streamPosition = sp + increment;
        if (v.streamPosition >= v.nextCrossing)
            v.crossBlock();
    }

    inline void readAt (double sp, float& l, float& r) const noexcept
    {
        const T* cur = static_cast<const T*> (v.currentData);
        const int64_t n = v.halfFrames;
        const double whole = std::floor (sp);
        int64_t i = static_cast<int64_t> (whole) - v.blockIndex * n;
        if (i < 0)
            i = 0;
        else if (i >= n)
            i = n - 1;
        const float f = static_cast<float> (sp - whole);
        if (f == 0.0f)
        {
            frameOf (cur, i, l, r);
            return;
        }
        float l0, r0, l1, r1, l2, r2, l3, r3;
        if (i >= 1 && i + 2 < n)
        {
            const T* p = cur + (i - 1) * Channels;
            if constexpr (Channels == 1)
            {
                l0 = toFloat (p[0]); l1 = toFloat (p[1]); l2 = toFloat (p[2]); l3 = toFloat (p[3]);
            }
            else
            {
                l0 = toFloat (p[0]); r0 = toFloat (p[1]);
                l1 = toFloat (p[2]); r1 = toFloat (p[3]);
                l2 = toFloat (p[4]); r2 = toFloat (p[5]);
                l3 = toFloat (p[6]); r3 = toFloat (p[7]);
            }
        }
        else
        {
            if (i == 0)
            {
                l0 = v.savedLeft;
                r0 = v.savedRight;
            }
            else
                frameOf (cur, i - 1, l0, r0);
            frameOf (cur, i, l1, r1);
            if (i + 1 < n)
                frameOf (cur, i + 1, l2, r2);
            else
                nextFrame (i + 1 - n, l2, r2);
            if (i + 2 < n)
                frameOf (cur, i + 2, l3, r3);
            else
                nextFrame (i + 2 - n, l3, r3);
        }
        l = interpolate<Mode> (f, l0, l1, l2, l3, mode);
        if constexpr (Channels == 1)
            r = l;
        else
            r = interpolate<Mode> (f, r0, r1, r2, r3, mode);
    }
};

MDSVoice::MDSVoice (MInstrument* owner, int32_t frames, bool int16Samples)
    : MVoice (owner), halfFrames (frames < 4 ? 4 : frames), halvesInt16 (int16Samples)
{
    // Without memory for its halves the voice refuses every zone.
    const size_t values = static_cast<size_t> (halfFrames) * 2;
    for (int h = 0; h < 2; ++h)
    {
        if (halvesInt16)
            int16Halves[h].reset (new (std::nothrow) int16_t[values]());
        else
            floatHalves[h].reset (new (std::nothrow) float[values]());
    }
    nextCrossing = halfFrames;
}

MDSVoice::~MDSVoice() = default;

void* MDSVoice::halfData (int half) const noexcept
{
    half &= 1;
    return halvesInt16 ? static_cast<void*> (int16Halves[half].get()) : static_cast<void*> (floatHalves[half].get());
}

const void* MDSVoice::getHalf (int half) const noexcept
{
    return halfData (half);
}

bool MDSVoice::halfHolds (int half, int64_t fillIndex) const noexcept
{
    if (half < 0)
        return true;   // the preload is always there
    return filledTag[half & 1].load (std::memory_order_acquire) == pack (generation, static_cast<uint32_t> (fillIndex + 1));
}

bool MDSVoice::accepts (const MZone* candidate) const noexcept
{
    return candidate != nullptr && halfData (0) != nullptr && halfData (1) != nullptr && candidate->isStreaming() && candidate->isInt16() == halvesInt16
           && candidate->getPreloadFrames() == halfFrames
           && candidate->getMemoryFrames() >= static_cast<uint64_t> (halfFrames);
}

void MDSVoice::publish (uint32_t fills) noexcept
{
    fillsWanted = fills;
    wanted.store (pack (generation, fills), std::memory_order_release);
}

bool MDSVoice::start (MZone* newZone, uint8_t newKey, uint8_t velocity, uint8_t newChannel) noexcept
{
    const bool fresh = ! active && ! stealPending;
    if (fresh && newZone != nullptr && ! accepts (newZone))
        return false;
    if (! MVoice::start (newZone, newKey, velocity, newChannel))
        return false;
    if (! fresh)
        return true;

    streamPosition = 0.0;
    currentBuffer = -1;
    blockIndex = 0;
    nextCrossing = halfFrames;
    currentData = newZone->isInt16() ? static_cast<const void*> (newZone->getMemory16())
                                     : static_cast<const void*> (newZone->getMemoryFloat());
    currentReady = true;
    bufferFrames = halfFrames;

    // The request goes out only now that the voice plays the zone.
    ++generation;
    requestedHalf = -1;
    streamZone.store (newZone, std::memory_order_relaxed);
    streamOrigin.store (newZone->streamPositionAfter (newZone->settings.startFrame, static_cast<uint64_t> (halfFrames)),
                        std::memory_order_relaxed);
    publish (2);
    signalStreamingThread();
    return true;
}

void MDSVoice::stop() noexcept
{
    ++generation;
    streamZone.store (nullptr, std::memory_order_relaxed);
    publish (0);
    MVoice::stop();
}

void MDSVoice::requestRefill (int half) noexcept
{
    requestedHalf = half;
    publish (fillsWanted + 1);
    signalStreamingThread();
}

void MDSVoice::crossBlock() noexcept
{
    const int64_t n = halfFrames;
    const int64_t newBlock = static_cast<int64_t> (std::floor (streamPosition / static_cast<double> (n)));
    const int32_t d = static_cast<int32_t> ((newBlock - 1) & 1);
    if (d != currentBuffer)
    {
        // The last frame of the buffer being left is the left neighbour of the
        // next buffer's first frame.
        savedLeft = savedRight = 0.0f;
        if (currentReady)
            readFrame (n - 1, savedLeft, savedRight, false);
        if (currentBuffer >= 0)
            requestRefill (currentBuffer);
        currentBuffer = d;
    }
    blockIndex = newBlock;
    nextCrossing = static_cast<double> ((newBlock + 1) * n);
    currentData = halfData (d);
    currentReady = halfHolds (d, newBlock - 1);
}

void MDSVoice::readFrame (int64_t index, float& left, float& right, bool otherBuffer) noexcept
{
    left = right = 0.0f;
    if (zone == nullptr)
        return;
    if (index < 0)
        index = 0;
    if (index >= halfFrames)
        index = halfFrames - 1;
    int half = currentBuffer;
    int64_t fill = blockIndex - 1;
    if (otherBuffer)
    {
        half = currentBuffer < 0 ? 0 : 1 - currentBuffer;
        fill = blockIndex;
    }
    if (half < 0)
    {
        zone->getFrame (index, left, right);
        return;
    }
    if (! halfHolds (half, fill))
        return;
    const bool monoFrames = zone->isMono();
    if (halvesInt16)
    {
        const int16_t* p = int16Halves[half].get();
        left = toFloat (p[monoFrames ? index : 2 * index]);
        right = monoFrames ? left : toFloat (p[2 * index + 1]);
    }
    else
    {
        const float* p = floatHalves[half].get();
        left = p[monoFrames ? index : 2 * index];
        right = monoFrames ? left : p[2 * index + 1];
    }
}

template <typename T, int Channels>
static int runStream (MDSVoice& v, int mode, float* left, float* right, int count, const MVoiceRunState& state) noexcept
{
    switch (mode)
    {
        case 0: { StreamSource<T, Channels, 0> src (v, mode); return MVoiceKernel<decltype (src)>::run (v, src, left, right, count, state); }
        case 1: { StreamSource<T, Channels, 1> src (v, mode); return MVoiceKernel<decltype (src)>::run (v, src, left, right, count, state); }
        case 2: { StreamSource<T, Channels, 2> src (v, mode); return MVoiceKernel<decltype (src)>::run (v, src, left, right, count, state); }
        default: { StreamSource<T, Channels, kRuntimeMode> src (v, mode); return MVoiceKernel<decltype (src)>::run (v, src, left, right, count, state); }
    }
}

int MDSVoice::renderRun (float* left, float* right, int count, const MVoiceRunState& state) noexcept
{
    if (! active || zone == nullptr || count <= 0)
        return count;
    if (halvesInt16)
        return zone->isMono() ? runStream<int16_t, 1> (*this, interpolation, left, right, count, state)
                              : runStream<int16_t, 2> (*this, interpolation, left, right, count, state);
    return zone->isMono() ? runStream<float, 1> (*this, interpolation, left, right, count, state)
                          : runStream<float, 2> (*this, interpolation, left, right, count, state);
}

void MDSVoice::readInterpolated (double, float& left, float& right) noexcept
{
    left = right = 0.0f;
    if (zone == nullptr)
        return;
    if (halvesInt16)
    {
        if (zone->isMono())
            StreamSource<int16_t, 1, kRuntimeMode> (*this, interpolation).read (0.0, increment, left, right);
        else
            StreamSource<int16_t, 2, kRuntimeMode> (*this, interpolation).read (0.0, increment, left, right);
    }
    else
    {
        if (zone->isMono())
            StreamSource<float, 1, kRuntimeMode> (*this, interpolation).read (0.0, increment, left, right);
        else
            StreamSource<float, 2, kRuntimeMode> (*this, interpolation).read (0.0, increment, left, right);
    }
}

int32_t MDSVoice::getRequestCount() const noexcept
{
    const uint64_t w = wanted.load (std::memory_order_acquire);
    const uint64_t done = served.load (std::memory_order_acquire);
    const uint32_t fills = static_cast<uint32_t> (w);
    if ((w >> 32) != (done >> 32))
        return static_cast<int32_t> (fills);
    const uint32_t doneFills = static_cast<uint32_t> (done);
    return fills > doneFills ? static_cast<int32_t> (fills - doneFills) : 0;
}

void MDSVoice::refillHalf (int half)
{
    if (servedZone == nullptr)
        return;
    nextFilePosition = static_cast<int64_t> (servedZone->readStreamBlock (static_cast<uint64_t> (nextFilePosition), halfData (half)));
}

void MDSVoice::serviceRefill()
{
    uint64_t w = wanted.load (std::memory_order_acquire);
    uint32_t gen = static_cast<uint32_t> (w >> 32);
    if (gen != servedGeneration)
    {
        MZone* z = streamZone.load (std::memory_order_acquire);
        const uint64_t origin = streamOrigin.load (std::memory_order_acquire);
        // Restarted while the zone and origin were read: the newer start is
        // served at the next wake-up, which its start signalled. Fills made
        // from a mixed read carry the older generation, which the voice ignores.
        if (static_cast<uint32_t> (wanted.load (std::memory_order_acquire) >> 32) != gen)
            return;
        servedGeneration = gen;
        fillsServed = 0;
        servedZone = z;
        nextFilePosition = static_cast<int64_t> (origin);
        served.store (pack (gen, 0), std::memory_order_release);
    }
    const uint32_t fills = static_cast<uint32_t> (w);
    while (fillsServed < fills && servedZone != nullptr)
    {
        const int half = static_cast<int> (fillsServed & 1);
        refillHalf (half);
        filledTag[half].store (pack (gen, fillsServed + 1), std::memory_order_release);
        ++fillsServed;
        served.store (pack (gen, fillsServed), std::memory_order_release);
        // A restart makes the rest of this stream useless.
        if (static_cast<uint32_t> (wanted.load (std::memory_order_acquire) >> 32) != gen)
            break;
    }
}
