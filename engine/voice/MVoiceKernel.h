#pragma once
// The sample loop shared by memory and streaming voices. The loop itself
// (MVoiceKernel) works on a voice's MVoiceState and a Source of frames; what
// a stop or a pending note does is the voice's (MVoice::endInBatch). The
// sources and the entries at the end of this file (MSteadyEntry,
// MVoiceEntry) bind it to the voice kinds: they read a voice's zone and a
// streaming voice's blocks, which is why this header includes MVoice.h and
// MDSVoice.h.
//
// Two ways through a run, both in batches of up to kBatch samples:
//  - steady: the common case, a voice held or decaying with its gains
//    settled and its pitch steady, whose samples neither wrap, end nor leave
//    the stream block. One guard (planSteady) says whether a batch is such
//    a stretch and plans it, and steady renders it in one wide pass. It
//    reads memory and stream blocks alike (SteadyView), so its entries
//    (MSteadyEntry below) are built once per sample type, channels and
//    interpolation and shared by both voice kinds; they take it first on
//    the wide level, as a direct run (wide) or as a stretch rendered ahead
//    for the engine's short runs (fill, behind MVoice::fillAhead);
//  - batch: everything else, in passes, so that no pass waits on a long
//    chain of dependent arithmetic:
//      1. positions: the read index and fraction of each sample, the pitch,
//         the advance with the loop and the end of the zone (and, for a
//         stream, where it passes into its next block);
//      2. envelope: each stage in closed form, level = target + (start -
//         target) x (1 - coefficient)^n, the same curve as stepping it
//         sample by sample;
//      3. gains: the smoothing steps, only while the gains still move;
//      4. frames: the interpolated frames times the gains added into the
//         outputs, through the loop of the level in use (mvoice_frames::
//         AddFrames) while every frame read lies inside the source, and
//         sample by sample by the source's boundary rules after that.
//    A stop or a new stream block ends the batch at its sample.
//
// A Source knows where frames live:
//   kStream, Sample, kChannels, scale   its kind; raw values times scale are samples
//   Source (voice), matches (voice)     built per batch; false once the voice's
//                                       frames are no longer of this Source's kind
//   begin()                             before each batch
//   locator()                           read index and fraction of positions
//   interior (i)                        pointer to frame i - 1 when frames i-1..i+2
//                                       can be read straight, else null
//   allInterior (lo, hi), first()       the same for a range; frame 0
//   raw (i, y)                          the four frames by the boundary rules
// and a stream source also the stream position, its next block and the
// crossing into it. Every note's entries are instantiated in one place
// (MVoiceEntries.cpp).

#include "engine/MRecords.h"
#include "engine/MTables.h"
#include "engine/SharedField.h"
#include "engine/voice/MDSVoice.h"
#include "engine/voice/MVoice.h"
#include "engine/voice/MVoiceFrames.h"
#include "engine/voice/MVoiceKernelWide.h"
#include "engine/voice/MVoiceState.h"
#include "engine/voice/MZone.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace mvoice_detail
{

using namespace mvoice_frames;
using Batch = MVoiceState::Batch;

/** The gains a voice's note settles at on its zone. */
inline double targetLeftGain (const MVoiceState& v, const MZone& z) noexcept
{
    return static_cast<double> (z.getVolumeGain() * z.getLeftPanGain() * v.velocityGain);
}
inline double targetRightGain (const MVoiceState& v, const MZone& z) noexcept
{
    return static_cast<double> (z.getVolumeGain() * z.getRightPanGain() * v.velocityGain);
}

/** Read index and fraction of positions in a zone's memory. */
struct MemoryLocator
{
    static constexpr bool kStream = false;

    static inline void locate (double position, int32_t& i, float& f) noexcept
    {
        // The position is read in single precision.
        const float pf = std::min (static_cast<float> (position), 1073741824.0f);
        i = static_cast<int32_t> (pf);
        f = pf - static_cast<float> (i);
    }

    /** locate() for from + q x step, q = 0 .. count - 1; the same values at
        either level. */
    static void locateRun (double from, double step, int count, int32_t* index, float* fraction, bool wide) noexcept;
};

/** The same in a stream block that begins at baseFrame and holds frames frames. */
struct StreamLocator
{
    static constexpr bool kStream = true;
    double baseFrame;
    int64_t frames;

    inline void locate (double sp, int32_t& i, float& f) const noexcept
    {
        // Relative to the block's first frame, which is exact for integral blocks.
        const double relative = std::max (0.0, sp - baseFrame);
        const int32_t whole = static_cast<int32_t> (relative);
        i = std::min (whole, static_cast<int32_t> (frames - 1));
        f = static_cast<float> (relative - static_cast<double> (whole));
    }

    /** locate() for from + q x step, all inside the block; the same values
        at either level. */
    void locateRun (double from, double step, int count, int32_t* index, float* fraction, bool wide) const noexcept;
};

/** Where the positions pass leaves a batch. */
struct Positions
{
    double position;
    double increment;
    double streamPosition;
    float glideRatio;
    int length;              // samples of the batch
    int32_t lowest, highest; // frame indices read
    bool endStop;            // the zone ends at the last sample
    bool crossing;           // the stream passes into its next block there
};

/** Pass 1 for n samples from the voice's state; for a stream, from its
    stream position up to its next block. */
template <class Locator>
Positions positionsOf (MVoiceState& v, const Locator& at, double streamPosition, double nextCrossing, int n,
                       const MVoiceRunState& st, bool wide) noexcept;

/** Pass 2: the levels of count samples stage by stage from level; returns
    the sample at which a release ends (the voice then stops), or -1. */
int envelopeOf (MVoiceState& v, const MZone& z, int count, float* out, float& level, bool& attacking) noexcept;

/** Pass 3: the gains of length samples as constants, the envelope times
    constants, or smoothed per sample into the scratch arrays; moves
    leftGain and rightGain on. */
Gains gainsOf (MVoiceState& v, const MZone& z, bool held, int length, float level, float scale, double& leftGain,
               double& rightGain) noexcept;

/** How a batch ended. */
struct BatchEnd
{
    enum Stop : uint8_t { none, envelopeEnded, zoneEnded };
    int length;
    Stop stop;
    float lastL, lastR;   // zoneEnded: the last sample, added only if a pending note keeps the voice active
};

/** Where a steady stretch leaves the voice, and the envelope constants it
    was rendered with. */
struct SteadyEnd
{
    double position = 0.0;
    double streamPosition = 0.0;
    float level = 0.0f;
    float decay = 0.0f;
    float sustain = 0.0f;
};

/** A steady stretch as the guard found it: where its samples read, their
    gains, and where it leaves the voice. */
struct SteadyPlan
{
    SteadyPositions at;
    Gains gains;
    SteadyEnd end;
};

/** The one guard of the steady way: whether count samples from the voice's
    state are a steady stretch (see the file comment) of a source whose
    frames view shows and whose raw values scale makes samples, and if so
    its plan. Each product is kept rounded before its sum, as in the plain
    code, wherever this is inlined. */
QTX_ALWAYS_INLINE bool planSteady (MVoiceState& v, const SteadyView& view, int count, float scale, const MVoiceRunState& st,
                                   SteadyPlan& plan) noexcept
{
    if (count > MVoiceState::Batch::kLength || st.bendMovesInRun || v.releasing || v.attacking || v.glideTime > 0.0f
        || ! view.readable || qtx::loadShared (v.settings->lfoDepth) > 0.0f)
        return false;
    const MZone& z = *v.zone;
    if (v.leftGain != targetLeftGain (v, z) || v.rightGain != targetRightGain (v, z))
        return false;
    const MZoneSettings& zs = z.settings;
    const double position = v.position, increment = v.increment;
    double advance = static_cast<double> (count) * increment;
    keepRounded (advance);
    const double next = position + advance;
    const double loopEnd = static_cast<double> (zs.loopEnd);
    const bool looping = zs.loopMode == 2 && zs.loopStart < zs.loopEnd;
    // Positions only grow, so the one after the last sample tells.
    if ((looping && position <= loopEnd && next >= loopEnd) || next >= static_cast<double> (zs.endFrame))
        return false;
    plan.end.position = next;
    plan.at = { position, increment, false, 0.0, view.highest };
    if (view.stream)
    {
        plan.end.streamPosition = view.streamPosition + advance;
        if (plan.end.streamPosition >= view.nextCrossing)
            return false;
        plan.at = { view.streamPosition, increment, true, view.baseFrame, view.highest };
    }
    const float decayC = z.getDecayCoefficient();
    const float level = v.level;
    plan.end.decay = decayC;
    if (decayC == 0.0f)
    {
        plan.gains = { nullptr, nullptr, nullptr, nullptr, 0.0f, 0.0f, level * static_cast<float> (v.leftGain) * scale,
                       level * static_cast<float> (v.rightGain) * scale };
        plan.end.level = level;
        return true;
    }
    const float sustain = z.getSustainLevel();
    plan.end.sustain = sustain;
    const float* powers = v.envelopePowers (1.0f - decayC);
    plan.gains = { nullptr, nullptr, nullptr, powers, sustain, level - sustain,
                   static_cast<float> (v.leftGain) * scale, static_cast<float> (v.rightGain) * scale };
    float rise = plan.gains.envelopeFrom * powers[count - 1];
    keepRounded (rise);
    plan.end.level = sustain + rise;
    return true;
}

/** The level's AddFrames for the interpolation mode; the wide one is null
    for modes outside 0..2. Built once (MVoiceKernel.cpp) for every source. */
template <typename T, int Channels>
AddFrames<T> plainFramesFor (int mode) noexcept;
template <typename T, int Channels>
AddFrames<T> wideFramesFor (int mode) noexcept;

/** Frames of a zone's memory, as a memory voice reads them: indices past the
    end read the last frame, the frame before frame 0 is silence. */
template <typename T, int Channels>
struct MemorySource
{
    static constexpr bool kStream = false;
    static constexpr float scale = rawScale<T>();
    static constexpr int kChannels = Channels;
    using Sample = T;

    const T* data;
    int64_t last;   // last readable frame

    explicit MemorySource (const MZone& zone) noexcept : data (frames (zone)), last (lastFrame (zone)) {}
    explicit MemorySource (const MVoice& voice) noexcept : MemorySource (*voice.MVoice::getZone()) {}

    static const T* frames (const MZone& zone) noexcept
    {
        if constexpr (std::is_same<T, int16_t>::value)
            return zone.getMemory16();
        else
            return zone.getMemoryFloat();
    }

    static int64_t lastFrame (const MZone& zone) noexcept
    {
        const int64_t held = static_cast<int64_t> (zone.getMemoryFrames());
        const int64_t limit = zone.isStreaming() ? zone.getPreloadFrames() : held;
        return (limit < held ? limit : held) - 1;
    }

    static bool matches (const MZone& zone) noexcept
    {
        return (zone.getMemory16() != nullptr) == std::is_same<T, int16_t>::value && zone.isMono() == (Channels == 1);
    }
    static bool matches (const MVoice& voice) noexcept { return matches (*voice.MVoice::getZone()); }

    static SteadyView view (const MVoice& voice) noexcept
    {
        const MZone& zone = *voice.MVoice::getZone();
        const T* p = frames (zone);
        return { p, p != nullptr && matches (zone), false, static_cast<int32_t> (std::min<int64_t> (lastFrame (zone) - 2, INT32_MAX)),
                 0.0, 0.0, 0.0 };
    }

    void begin() noexcept {}
    MemoryLocator locator() const noexcept { return {}; }

    inline const T* interior (int32_t i) const noexcept
    {
        return i >= 1 && i + 2 <= last ? data + (i - 1) * Channels : nullptr;
    }

    /** True when every index from lowest to highest is interior. */
    inline bool allInterior (int32_t lowest, int32_t highest) const noexcept
    {
        return lowest >= 1 && highest + 2 <= last;
    }

    /** Frame 0, from which interior indices count. */
    inline const T* first() const noexcept { return data; }

    inline void frameAt (int64_t i, float* y) const noexcept
    {
        if (i > last)
            i = last;
        if (i < 0 || data == nullptr)
        {
            y[0] = y[1] = 0.0f;
            return;
        }
        y[0] = rawOf (data[i * Channels]);
        y[1] = rawOf (data[i * Channels + (Channels - 1)]);
    }

    inline void raw (int32_t i, float (&y)[4][2]) const noexcept
    {
        if (i == 0)
            y[0][0] = y[0][1] = 0.0f;
        else
            frameAt (i - 1, y[0]);
        frameAt (i, y[1]);
        frameAt (i + 1, y[2]);
        frameAt (i + 2, y[3]);
    }
};

} // namespace mvoice_detail

/** The sample loop over a Source; see the file comment. */
template <class Source>
struct MVoiceKernel
{
    using Batch = MVoiceState::Batch;
    using T = typename Source::Sample;
    static constexpr int C = Source::kChannels;
    static constexpr int kBatch = Batch::kLength;

    /** One batch of up to n samples the passes' way (at most up to a stop or
        the stream's next block), added into the outputs; the voice's state
        moves on with it. wide: the loops of the wide level where they apply. */
    static mvoice_detail::BatchEnd batch (MVoiceState& v, Source& src, float* outL, float* outR, int n, const MVoiceRunState& st,
                                          bool wide) noexcept
    {
        using namespace mvoice_detail;
        Batch& b = v.scratch;
        const MZone& z = *v.zone;
        const int mode = v.interpolation;
        src.begin();

        // ---- 1. Positions.
        double streamPosition = 0.0, nextCrossing = 0.0;
        if constexpr (Source::kStream)
        {
            streamPosition = src.streamPosition();
            nextCrossing = src.nextCrossing();
        }
        const Positions p = positionsOf (v, src.locator(), streamPosition, nextCrossing, n, st, wide);
        int length = p.length;

        // ---- 2. Envelope. Held at its level (sustain without decay), it
        // needs no values per sample.
        float level = v.level;
        bool attacking = v.attacking;
        const bool held = ! v.releasing && ! attacking && z.getDecayCoefficient() == 0.0f;
        const int envelopeStop = held ? -1 : envelopeOf (v, z, length, b.envelope, level, attacking);
        if (envelopeStop >= 0)
            length = envelopeStop + 1;

        // ---- 3. Gains.
        double leftGain = v.leftGain, rightGain = v.rightGain;
        const Gains g = gainsOf (v, z, held, length, level, Source::scale, leftGain, rightGain);

        // ---- 4. Frames. The sample at which the voice stops is added only
        // when a pending note keeps it active.
        const bool endStop = p.endStop;
        const int added = (envelopeStop >= 0 || endStop) ? length - 1 : length;
        int inside = 0;
        if (src.allInterior (p.lowest, p.highest))
            inside = std::max (added, 0);
        else
            while (inside < added && src.interior (b.index[inside]) != nullptr)
                ++inside;
        int k = 0;
        if (inside > 0)
        {
            if (wide)
                if (const AddFrames<T> wideFrames = wideFramesFor<T, C> (mode))
                    k = wideFrames (src.first(), b, 0, inside, g, outL, outR, mode);
            k = plainFramesFor<T, C> (mode) (src.first(), b, k, inside, g, outL, outR, mode);
        }
        // The rest by the source's boundary rules.
        float lastL = 0.0f, lastR = 0.0f;
        if (k < length)
        {
            weightsFor (mode, b.fraction, b.weights, k & ~3, length);
            for (; k < added; ++k)
            {
                float l, r;
                frame (src, b, k, l, r);
                outL[k] += l * g.leftAt (k);
                outR[k] += r * g.rightAt (k);
            }
            if (endStop && envelopeStop < 0)
            {
                frame (src, b, length - 1, lastL, lastR);
                lastL *= g.leftAt (length - 1);
                lastR *= g.rightAt (length - 1);
            }
        }

        // ---- The state the batch leaves.
        v.position = p.position;
        v.increment = p.increment;
        v.glideRatio = p.glideRatio;
        v.level = level;
        v.attacking = attacking;
        v.leftGain = leftGain;
        v.rightGain = rightGain;
        if constexpr (Source::kStream)
            src.moveStream (p.streamPosition);
        if (envelopeStop >= 0)
            return { length, BatchEnd::envelopeEnded, 0.0f, 0.0f };
        if constexpr (Source::kStream)
            if (p.crossing)
                src.cross();
        if (endStop)
            return { length, BatchEnd::zoneEnded, lastL, lastR };
        return { length, BatchEnd::none, 0.0f, 0.0f };
    }

private:
    static QTX_ALWAYS_INLINE void frame (const Source& src, const Batch& b, int k, float& l, float& r) noexcept
    {
        const int32_t i = b.index[k];
        float y[4][2];
        if (const T* p = src.interior (i))
            mvoice_frames::framesAt<T, C> (p, y);
        else
            src.raw (i, y);
        const float w[4] = { b.weights[0][k], b.weights[1][k], b.weights[2][k], b.weights[3][k] };
        mvoice_frames::weigh (y, w, l, r);
    }
};

#if QTX_VOICE_WIDE
/** The steady way's entries for frames of type T in Channels channels read
    with interpolation Mode: one build for memory and stream voices alike,
    since a steady stretch reads both the same way and the view tells them
    apart. What is not steady goes to the batch of the note's source
    (MVoiceEntries::batch). */
template <typename T, int Channels, int Mode>
struct MSteadyEntry
{
    static constexpr int kBatch = MVoiceState::Batch::kLength;

    /** What a steady stretch of the voice reads now. */
    static QTX_ALWAYS_INLINE mvoice_detail::SteadyView viewOf (const MVoice& v) noexcept
    {
        if (v.isStreamVoice())
            return static_cast<const MDSVoice&> (v).steadyView();
        return mvoice_detail::MemorySource<T, Channels>::view (v);
    }

    /** A steady stretch (planSteady) rendered in one wide pass, added into
        the outputs (ToSums: stored there and added into sums); the state it
        leaves comes back in end, not yet stored. False, with nothing added,
        when the samples are not one. Inlined into each entry, so that a
        short run of a held voice costs its checks and its samples. */
    template <bool ToSums = false>
    QTX_VOICE_WIDE_TARGET static inline __attribute__ ((always_inline)) bool steady (MVoiceState& v, const mvoice_detail::SteadyView& view,
                                                                                   int count, float* outL, float* outR,
                                                                                   const MVoiceRunState& st, mvoice_detail::SteadyEnd& end,
                                                                                   const mvoice_wide::Sums& sums = {}) noexcept
    {
        mvoice_detail::SteadyPlan plan;
        if (! mvoice_detail::planSteady (v, view, count, mvoice_frames::rawScale<T>(), st, plan))
            return false;
        end = plan.end;
        MVoiceState::Batch& b = v.scratch;
        const T* data = static_cast<const T*> (view.data);
        // A stretch held at its level and one that decays each get a loop
        // of their own, with the gains of the other folded away: one loop
        // for both reads the plan's gains at every eight samples, which
        // costs short runs about a tenth more.
        const mvoice_frames::Gains& g = plan.gains;
        if (g.powers == nullptr)
            return mvoice_wide::addSteadyStretch<T, Channels, Mode, ToSums> (
                data, plan.at, count, b.index, b.fraction, { nullptr, nullptr, nullptr, nullptr, 0.0f, 0.0f, g.constantL, g.constantR },
                outL, outR, sums);
        return mvoice_wide::addSteadyStretch<T, Channels, Mode, ToSums> (
            data, plan.at, count, b.index, b.fraction,
            { nullptr, nullptr, nullptr, g.powers, g.sustain, g.envelopeFrom, g.constantL, g.constantR }, outL, outR, sums);
    }

    /** Stores where a steady stretch left the voice. */
    static QTX_ALWAYS_INLINE void settle (MVoice& v, const mvoice_detail::SteadyEnd& end) noexcept
    {
        v.position = end.position;
        v.level = end.level;
        if (double* stream = v.ahead.stream)
            *stream = end.streamPosition;
    }

    /** The wide level's run: one steady stretch straight away, else
        batch by batch (wideBatches). Kept this short: for a short run of a
        held voice it costs its checks and its samples, and the loop's set-up
        in it would cost a run of 16 samples about a tenth more. */
    QTX_VOICE_WIDE_TARGET static int wide (MVoice& v, float* outL, float* outR, int count, const MVoiceRunState& st) noexcept
    {
        if (! v.active || v.zone == nullptr || count <= 0)
            return count;
        mvoice_detail::SteadyEnd end;
        if (steady (v, viewOf (v), count, outL, outR, st, end))
        {
            settle (v, end);
            return count;
        }
        return wideBatches (v, outL, outR, count, st);
    }

    /** The rest of wide: each batch a steady stretch where it is one, else
        the source's batch (out of line, built for the base instruction set)
        with wide on: the frames that lie inside the source go through the
        wide level's loop (wideFramesFor), the others through the plain one. */
    QTX_VOICE_WIDE_TARGET __attribute__ ((noinline)) static int wideBatches (MVoice& v, float* outL, float* outR, int count,
                                                                            const MVoiceRunState& st) noexcept
    {
        int done = 0;
        while (done < count)
        {
            const int n = std::min (kBatch, count - done);
            mvoice_detail::SteadyEnd end;
            if (steady (v, viewOf (v), n, outL + done, outR + done, st, end))
            {
                settle (v, end);
                done += n;
                continue;
            }
            bool ended = false;
            const int m = v.entries->batch (v, outL + done, outR + done, n, st.from (done), true, ended);
            if (m < 0)
                return done + v.renderAfterZoneChange (outL + done, outR + done, count - done, st.from (done));
            done += m;
            if (ended)
                return done;
        }
        return count;
    }

    /** MVoice::fillAhead: the next MVoice::kAheadFrames samples as one
        steady stretch into the voice's own buffers and into the sums, its
        state left where it is (MVoice::advanceAhead moves it). */
    QTX_VOICE_WIDE_TARGET static bool fill (MVoice& v, const MVoiceRunState& st, float* sumL, float* sumR, bool first) noexcept
    {
        static_assert (MVoice::kAheadFrames % 8 == 0 && MVoice::kAheadFrames <= kBatch,
                       "stretches rendered ahead are whole groups of eight within a batch");
        if (! v.active || v.zone == nullptr)
            return false;
        mvoice_detail::SteadyEnd end;
        MAheadStretch& a = v.ahead;
        const mvoice_detail::SteadyView view = viewOf (v);
        if (! steady<true> (v, view, MVoice::kAheadFrames, a.left, a.right, st, end, { sumL, sumR, first }))
            return false;
        a.from = v.position;
        a.streamFrom = view.streamPosition;
        a.levelFrom = v.level;
        a.decays = end.decay != 0.0f;
        a.sustain = end.sustain;
        return true;
    }
};
#endif

/** A voice kind's entries, for a Source of its frames: the plain level's
    run and the batch the passes' way; the wide level's run and the stretch
    rendered ahead are MSteadyEntry's, shared by the sources of one sample
    type. They own what the kernel leaves to the voice: building the
    source, stops and pending notes (MVoice::endInBatch), and storing where a
    steady stretch leaves the voice. */
template <class Source>
struct MVoiceEntry
{
    using Kernel = MVoiceKernel<Source>;
    static constexpr int kBatch = Kernel::kBatch;

    /** The plain level's run, for every interpolation. */
    static int plain (MVoice& v, float* outL, float* outR, int count, const MVoiceRunState& st) noexcept
    {
        if (! v.active || v.zone == nullptr || count <= 0)
            return count;
        int done = 0;
        while (done < count)
        {
            bool ended = false;
            const int n = batch (v, outL + done, outR + done, std::min (kBatch, count - done), st.from (done), false, ended);
            if (n < 0)
                return done + v.renderAfterZoneChange (outL + done, outR + done, count - done, st.from (done));
            done += n;
            if (ended)
                return done;
        }
        return count;
    }

    /** One batch the passes' way, out of line; a stop or pending note goes
        through the voice (ended is then set). -1, with nothing done, once
        the voice's frames are no longer this Source's kind. */
    __attribute__ ((noinline)) static int batch (MVoice& v, float* outL, float* outR, int n, const MVoiceRunState& st, bool wide,
                                                 bool& ended) noexcept
    {
        if (! Source::matches (v))
            return -1;
        Source src (v);
        const mvoice_detail::BatchEnd e = Kernel::batch (v, src, outL, outR, n, st, wide);
        if (e.stop != mvoice_detail::BatchEnd::none)
        {
            v.endInBatch (e.stop == mvoice_detail::BatchEnd::envelopeEnded, e.length, e.lastL, e.lastR, outL, outR, st);
            ended = true;
        }
        return e.length;
    }

    /** The entries of the interpolation mode. */
    template <int Mode>
    static const MVoiceEntries* table() noexcept
    {
#if QTX_VOICE_WIDE
        using Steady = MSteadyEntry<typename Source::Sample, Source::kChannels, Mode>;
        static constexpr MVoiceEntries entries { { &plain, &Steady::wide }, &Steady::fill, &batch };
#else
        static constexpr MVoiceEntries entries { { &plain, &plain }, nullptr, &batch };
#endif
        return &entries;
    }

    /** For an interpolation outside 0..2, which plays silence the plain way. */
    static const MVoiceEntries* plainTable() noexcept
    {
        static constexpr MVoiceEntries entries { { &plain, &plain }, nullptr, &batch };
        return &entries;
    }
};
