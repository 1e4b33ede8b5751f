// Streaming against the host: offline renders wait for their refills, and
// stream halves are kept at least as long as the host's largest block.

#include "engine/MGroup.h"
#include "engine/MInstrument.h"
#include "engine/voice/MZone.h"
#include "engine/voice/StreamingThread.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace
{
    using Clock = std::chrono::steady_clock;

    // The waiting thread yields at first (sleeps are coarse on some systems,
    // and an offline render waits at every half), then sleeps briefly.
    constexpr auto kYieldingTime = std::chrono::milliseconds (5);
    constexpr auto kPollSleep = std::chrono::microseconds (100);
    // The streaming thread is woken again this often, in case its wake-up
    // was spent before the request was published.
    constexpr auto kSignalInterval = std::chrono::milliseconds (1);
} // namespace

int32_t MInstrument::halfFramesFor (int32_t storedFrames) const noexcept
{
    return std::clamp (std::max (storedFrames, largestBlockFrames.load (std::memory_order_acquire)),
                       kMinStreamBufferFrames, kMaxStreamBufferFrames);
}

void MInstrument::setNonRealtime (bool offline) noexcept
{
    nonRealtime = offline;
    refillWaitRanOut = false;
}

bool MInstrument::awaitRefill (const std::atomic<uint64_t>& tag, uint64_t expected) noexcept
{
    if (tag.load (std::memory_order_acquire) == expected)
        return true;
    if (! nonRealtime || refillWaitRanOut)
        return false;

    // Offline: nobody listens, so the render waits as long as the data can
    // still come, however slow the disk or busy the streaming thread: while
    // the thread finishes reads, no time limit decides what it plays. The
    // data cannot come while a writer waits for this block to end (it holds
    // the structure lock, which the streaming pass needs), once the engine
    // goes or while the streaming thread does not serve it: then the rest of
    // the block plays late halves as silence.
    auto cannotCome = [this]
    {
        return structureHolders.load (std::memory_order_seq_cst) != 0 || isDisabled() || ! isThreadClientRegistered (this);
    };
    if (cannotCome())
    {
        refillWaitRanOut = true;
        return false;
    }
    // The read that stalled an earlier wait has not returned yet: waiting
    // again would hold up every later block of the export by the full limit.
    uint64_t progress = getStreamingProgress();
    if (refillStalled && progress == stalledProgress)
        return false;
    refillStalled = false;

    const auto stallLimit = std::chrono::milliseconds (stalledRefillLimit.load (std::memory_order_relaxed));
    const auto began = Clock::now();
    auto signalled = began;
    auto moved = began;
    signalStreamingThread();
    while (tag.load (std::memory_order_acquire) != expected)
    {
        const auto now = Clock::now();
        if (const uint64_t seen = getStreamingProgress(); seen != progress)
        {
            progress = seen;
            moved = now;
        }
        else if (now - moved >= stallLimit)
        {
            // A read that does not return (a share gone, a drive removed)
            // would hang the export: this voice's missing part plays as
            // silence, and so do late halves until a read finishes.
            refillStalled = true;
            stalledProgress = progress;
            return false;
        }
        if (now - signalled >= kSignalInterval)
        {
            if (cannotCome())
            {
                refillWaitRanOut = true;
                return false;
            }
            signalStreamingThread();
            signalled = now;
        }
        if (now - began < kYieldingTime)
            std::this_thread::yield();
        else
            std::this_thread::sleep_for (kPollSleep);
    }
    return true;
}

void MInstrument::setMaximumBlockSize (int frames)
{
    largestBlockFrames.store (std::clamp (frames, 0, kMaxStreamBufferFrames), std::memory_order_release);

    ScopedStructureLock structure (*this);
    const int32_t wanted = halfFramesFor (settings.streamBufferFrames);
    if (wanted <= getStreamHalfFrames())
        return;
    if (! poolStreams)
    {
        // Zones made from now on preload the longer half; nothing streams yet.
        streamHalfFrames.store (wanted, std::memory_order_release);
        return;
    }
    buildVoicePool();
    // A streamed zone's preload is the first block of its stream, as long as a half.
    const int32_t halfFrames = getStreamHalfFrames();
    for (int g = 0; g < getGroupCount(); ++g)
        if (MGroup* group = getGroup (g))
            for (int z = 0; z < group->getZoneCount(); ++z)
                if (MZone* zone = group->getZone (z); zone != nullptr && zone->isStreaming())
                    zone->setPreloadFrames (halfFrames);
}
