#include "engine/voice/MDSVoice.h"

#include "engine/MInstrument.h"
#include "engine/voice/MVoiceKernel.h"
#include "engine/voice/MZone.h"
#include "engine/voice/StreamingThread.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <type_traits>

using namespace mvoice_detail;

namespace
{
    inline uint64_t pack (uint32_t high, uint32_t low) noexcept
    {
        return (static_cast<uint64_t> (high) << 32) | low;
    }
} // namespace

/** The buffers of a streaming voice as the stream rules read them: the
    current block, the saved frame before it and the first frames of the
    block after it (silence until that block has arrived). */
template <typename T, int Channels>
struct StreamSource
{
    static constexpr bool kStream = true;
    static constexpr float scale = rawScale<T>();
    static constexpr int kChannels = Channels;
    using Sample = T;

    MDSVoice& v;
    const T* halves[2];
    const T* current = nullptr;
    int64_t frames;
    double baseFrame = 0.0;
    bool ready = true;

    static MDSVoice& voiceOf (MVoice& voice) noexcept { return static_cast<MDSVoice&> (voice); }

    /** The plain way, out of line: called from the wide build, whose
        arithmetic would not round as the plain code's. */
    __attribute__ ((noinline)) static int renderPlainly (MVoice& voice, float* left, float* right, int count,
                                                         const MVoiceRunState& state) noexcept
    {
        return voiceOf (voice).renderStreamRun (left, right, count, state);
    }

    explicit StreamSource (MDSVoice& voice) noexcept
        : v (voice),
          halves { static_cast<const T*> (voice.halfData (0)), static_cast<const T*> (voice.halfData (1)) },
          frames (voice.halfFrames)
    {
    }

    void begin() noexcept
    {
        if (! v.currentReady)
            v.currentReady = v.awaitFill (v.currentBuffer, v.blockIndex - 1);
        ready = v.currentReady;
        current = static_cast<const T*> (v.currentData);
        baseFrame = static_cast<double> (v.blockIndex * frames);
    }

    inline void locate (double sp, int32_t& i, float& f) const noexcept
    {
        // Relative to the block's first frame, which is exact for integral blocks.
        const double relative = std::max (0.0, sp - baseFrame);
        const int32_t whole = static_cast<int32_t> (relative);
        i = std::min (whole, static_cast<int32_t> (frames - 1));
        f = static_cast<float> (relative - static_cast<double> (whole));
    }

    /** locate() for from + q x step, q = 0 .. count - 1, all inside the
        block; the same values at either level. */
    inline void locateRun (double from, double step, int count, int32_t* index, float* fraction, bool wide) const noexcept
    {
        int q = 0;
#if QTX_VOICE_WIDE
        if (wide)
            q = mvoice_wide::locateStream (from, step, baseFrame, static_cast<int32_t> (frames), count, index, fraction);
#else
        (void) wide;
#endif
#if QTX_VOICE_SSE2
        const __m128d steps = _mm_set1_pd (step), start = _mm_set1_pd (from - baseFrame);
        const __m128d zero = _mm_setzero_pd(), two = _mm_set1_pd (2.0), four = _mm_set1_pd (4.0);
        const __m128i lastIndex = _mm_set1_epi32 (static_cast<int32_t> (frames - 1));
        __m128d q01 = _mm_set_pd (static_cast<double> (q) + 1.0, static_cast<double> (q));
        for (; q + 4 <= count; q += 4)
        {
            const __m128d r01 = _mm_max_pd (zero, _mm_add_pd (start, _mm_mul_pd (q01, steps)));
            const __m128d r23 = _mm_max_pd (zero, _mm_add_pd (start, _mm_mul_pd (_mm_add_pd (q01, two), steps)));
            const __m128i w01 = _mm_cvttpd_epi32 (r01), w23 = _mm_cvttpd_epi32 (r23);
            const __m128 f = _mm_movelh_ps (_mm_cvtpd_ps (_mm_sub_pd (r01, _mm_cvtepi32_pd (w01))),
                                            _mm_cvtpd_ps (_mm_sub_pd (r23, _mm_cvtepi32_pd (w23))));
            __m128i whole = _mm_unpacklo_epi64 (w01, w23);
            const __m128i beyond = _mm_cmpgt_epi32 (whole, lastIndex);
            whole = _mm_or_si128 (_mm_and_si128 (beyond, lastIndex), _mm_andnot_si128 (beyond, whole));
            _mm_storeu_si128 (reinterpret_cast<__m128i*> (index + q), whole);
            _mm_storeu_ps (fraction + q, f);
            q01 = _mm_add_pd (q01, four);
        }
#endif
        for (; q < count; ++q)
            locate (from + static_cast<double> (q) * step, index[q], fraction[q]);
    }

    inline const T* interior (int32_t i) const noexcept
    {
        return ready && i >= 1 && i + 2 < frames ? current + (i - 1) * Channels : nullptr;
    }

    inline bool allInterior (int32_t lowest, int32_t highest) const noexcept
    {
        return ready && lowest >= 1 && highest + 2 < frames;
    }

    inline const T* at (int32_t i) const noexcept { return current + (static_cast<ptrdiff_t> (i) - 1) * Channels; }

    /** Frame 0 of the current block, from which at() counts. */
    inline const T* first() const noexcept { return current; }

    inline void frameOf (const T* data, int64_t i, float* y) const noexcept
    {
        y[0] = rawOf (data[i * Channels]);
        y[1] = rawOf (data[i * Channels + (Channels - 1)]);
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
    aheadStream = &streamPosition;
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

bool MDSVoice::start (MZone* newZone, uint8_t newKey, uint8_t velocity, uint8_t newChannel) noexcept
{
    const bool fresh = ! active && ! stealPending;
    if (fresh && newZone != nullptr && ! accepts (newZone))
        return false;
    if (! MVoice::start (newZone, newKey, velocity, newChannel))
        return false;
    if (! fresh)
        return true;
    chooseStreamEntries();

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
    engine->signalRefills (fillCanWait());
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

#if QTX_VOICE_WIDE
/** The steady batches of a run, out of line so that the way in stays short. */
template <typename T, int Channels>
__attribute__ ((noinline)) static int steadyStream (MDSVoice& v, int mode, float* left, float* right, int count,
                                                   const MVoiceRunState& state) noexcept
{
    StreamSource<T, Channels> src (v);
    if (src.halves[0] == nullptr || src.halves[1] == nullptr)
        return 0;
    return MVoiceKernel<StreamSource<T, Channels>>::steadyRuns (mode, v, src, left, right, count, state);
}
#endif

template <typename T, int Channels>
static int runStream (MDSVoice& v, int mode, float* left, float* right, int count, const MVoiceRunState& state) noexcept
{
    StreamSource<T, Channels> src (v);
    return MVoiceKernel<StreamSource<T, Channels>>::runMode (mode, v, src, left, right, count, state);
}

void MDSVoice::chooseStreamEntries() noexcept
{
    directRun = nullptr;
    aheadFill = nullptr;
#if QTX_VOICE_WIDE
    if (zone != nullptr && halfData (0) != nullptr && halfData (1) != nullptr)
        chooseWideEntriesOf<StreamSource> (halvesInt16, zone->isMono(), interpolation, directRun, aheadFill);
#endif
}

int MDSVoice::renderRun (float* left, float* right, int count, const MVoiceRunState& state) noexcept
{
    dropAhead();
    if (directRun != nullptr && getVoiceKernelLevel() == MVoiceKernelLevel::wide)
        return directRun (*this, left, right, count, state);
    return renderStreamRun (left, right, count, state);
}

int MDSVoice::renderStreamRun (float* left, float* right, int count, const MVoiceRunState& state) noexcept
{
    if (! active || zone == nullptr || count <= 0)
        return count;
    int done = 0;
#if QTX_VOICE_WIDE
    if (getVoiceKernelLevel() == MVoiceKernelLevel::wide)
    {
        if (halvesInt16)
            done = zone->isMono() ? steadyStream<int16_t, 1> (*this, interpolation, left, right, count, state)
                                  : steadyStream<int16_t, 2> (*this, interpolation, left, right, count, state);
        else
            done = zone->isMono() ? steadyStream<float, 1> (*this, interpolation, left, right, count, state)
                                  : steadyStream<float, 2> (*this, interpolation, left, right, count, state);
        if (done == count)
            return count;
    }
#endif
    const MVoiceRunState rest { state.bendRatio + done, state.bendMoving + done, state.lfoOutput + done, state.bendMovesInRun };
    left += done;
    right += done;
    count -= done;
    if (halvesInt16)
        return done + (zone->isMono() ? runStream<int16_t, 1> (*this, interpolation, left, right, count, rest)
                                      : runStream<int16_t, 2> (*this, interpolation, left, right, count, rest));
    return done + (zone->isMono() ? runStream<float, 1> (*this, interpolation, left, right, count, rest)
                                  : runStream<float, 2> (*this, interpolation, left, right, count, rest));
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
