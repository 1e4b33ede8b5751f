#include "engine/voice/MDSVoice.h"

#include "engine/MInstrument.h"
#include "engine/voice/MZone.h"
#include "engine/voice/StreamingThread.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace
{
    inline uint64_t pack (uint32_t high, uint32_t low) noexcept
    {
        return (static_cast<uint64_t> (high) << 32) | low;
    }
} // namespace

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
    ahead.stream = &streamPosition;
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

bool MDSVoice::awaitFill (int half, int64_t fillIndex) noexcept
{
    if (halfHolds (half, fillIndex))
        return true;
    // Only a fill that has been asked for can arrive: a voice that skipped a
    // whole block (an increment above the half length) waits for nothing.
    if (fillIndex < 0 || fillIndex >= static_cast<int64_t> (fillsWanted))
        return false;
    return engine->awaitRefill (filledTag[half & 1], pack (generation, static_cast<uint32_t> (fillIndex + 1)));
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

bool MDSVoice::startNote (MZone* newZone, uint8_t newKey, uint8_t velocity, uint8_t newChannel) noexcept
{
    const bool fresh = ! active && ! stealPending;
    if (fresh && newZone != nullptr && ! accepts (newZone))
        return false;
    if (! MVoice::startNote (newZone, newKey, velocity, newChannel))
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

    // The request goes out only now that the voice plays the zone.
    ++generation;
    requestedHalf = -1;
    streamZone.store (newZone, std::memory_order_relaxed);
    streamOrigin.store (newZone->streamPositionAfter (newZone->settings.startFrame, static_cast<uint64_t> (halfFrames)),
                        std::memory_order_relaxed);
    publish (2);
    engine->signalRefills (fillCanWait());
    return true;
}

void MDSVoice::stopNote() noexcept
{
    ++generation;
    streamZone.store (nullptr, std::memory_order_relaxed);
    publish (0);
    MVoice::stopNote();
}

void MDSVoice::requestRefill (int half) noexcept
{
    requestedHalf = half;
    publish (fillsWanted + 1);
    engine->signalRefills (fillCanWait());
}

bool MDSVoice::fillCanWait() const noexcept
{
    // A fill asked for now is read no sooner than a half of stream later,
    // halfFrames / increment samples at this pitch. Twenty of the streaming
    // thread's looks leave room for timers that fire late and for a pitch
    // that rises meanwhile.
    constexpr double kLooks = 20.0;
    const double samples = kLooks * kStreamingPollMilliseconds / 1000.0 * static_cast<double> (engine->getSampleRate());
    return static_cast<double> (halfFrames) >= samples * std::max (increment, 1.0);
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
            readCurrentFrame (n - 1, savedLeft, savedRight);
        if (currentBuffer >= 0)
            requestRefill (currentBuffer);
        currentBuffer = d;
    }
    blockIndex = newBlock;
    nextCrossing = static_cast<double> ((newBlock + 1) * n);
    currentData = halfData (d);
    currentReady = halfHolds (d, newBlock - 1);
}

void MDSVoice::readCurrentFrame (int64_t index, float& left, float& right) const noexcept
{
    left = right = 0.0f;
    if (zone == nullptr)
        return;
    index = std::clamp<int64_t> (index, 0, halfFrames - 1);
    if (currentBuffer < 0)
    {
        zone->getFrame (index, left, right);
        return;
    }
    const bool monoFrames = zone->isMono();
    if (halvesInt16)
    {
        const int16_t* p = int16Halves[currentBuffer].get();
        left = static_cast<float> (p[monoFrames ? index : 2 * index]) * (1.0f / 32768.0f);
        right = monoFrames ? left : static_cast<float> (p[2 * index + 1]) * (1.0f / 32768.0f);
    }
    else
    {
        const float* p = floatHalves[currentBuffer].get();
        left = p[monoFrames ? index : 2 * index];
        right = monoFrames ? left : p[2 * index + 1];
    }
}

void MDSVoice::chooseEntries() noexcept
{
    entries = zone != nullptr && halfData (0) != nullptr && halfData (1) != nullptr
                  ? chooseVoiceEntries (true, halvesInt16, zone->isMono(), interpolation)
                  : nullptr;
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
        noteStreamingProgress();
        // A restart makes the rest of this stream useless.
        if (static_cast<uint32_t> (wanted.load (std::memory_order_acquire) >> 32) != gen)
            break;
    }
}
