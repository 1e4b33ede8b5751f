// Block rendering and the master parameters.
//
// A block is rendered in runs: a run ends where the next queued event falls
// due (or after kRunLength samples). Within a run nothing but the voices
// changes engine state, so each stage can go through the whole run in turn:
// the engine's per-sample values (bend, master gain, LFO), then every voice,
// then the pairs (master gain and balance, filter and effects on pair 0,
// clip). This gives the same samples as stepping all stages per sample.

#include "engine/MGroup.h"
#include "engine/MInstrument.h"
#include "engine/MTables.h"
#include "engine/voice/MDSVoice.h"
#include "engine/voice/MVoice.h"
#include "engine/voice/MZone.h"
#include "engine/voice/StreamingThread.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <type_traits>

#if defined(__SSE2__) || defined(_M_X64) || defined(_M_AMD64)
    #include <xmmintrin.h>
#endif

namespace
{
    // A channel this short is cleared in place: a call to the library's fill
    // costs more than the few stores it makes (so the compiler is asked not
    // to turn the loop back into one).
    constexpr int kInlineClearFrames = 32;

#if defined(__GNUC__) && ! defined(__clang__)
    __attribute__ ((optimize ("no-tree-loop-distribute-patterns")))
#endif
    void clearChannels (float** channels, int numChannels, int numSamples) noexcept
    {
        if (numSamples < 1 || numChannels < 1)
            return;
        const size_t length = static_cast<size_t> (numSamples);
        // Channels that lie end to end (as in one buffer of the host's) are
        // cleared with one long fill.
        float* const first = channels[0];
        bool together = first != nullptr;
        for (int c = 1; together && c < numChannels; ++c)
            together = channels[c] == first + static_cast<size_t> (c) * length;
        if (together)
        {
            std::memset (first, 0, sizeof (float) * length * static_cast<size_t> (numChannels));
            return;
        }
        for (int c = 0; c < numChannels; ++c)
        {
            float* channel = channels[c];
            if (channel == nullptr)
                continue;
            if (numSamples > kInlineClearFrames)
            {
                std::memset (channel, 0, sizeof (float) * length);
                continue;
            }
            float* const end = channel + length;
            float* p = channel;
#if defined(__SSE2__) || defined(_M_X64) || defined(_M_AMD64)
            const __m128 zero = _mm_setzero_ps();
            for (; p + 8 <= end; p += 8)
            {
                _mm_storeu_ps (p, zero);
                _mm_storeu_ps (p + 4, zero);
            }
            if (p + 4 <= end)
            {
                _mm_storeu_ps (p, zero);
                p += 4;
            }
#endif
            for (; p < end; ++p)
                *p = 0.0f;
        }
    }
} // namespace

// The pool holds MVoice and MDSVoice objects, which share MVoice's active
// flag: the scans below read it without a virtual call.
static_assert (std::is_same_v<decltype (&MDSVoice::isActive), decltype (&MVoice::isActive)>,
               "a voice type with its own isActive needs the virtual call in the scans");
static_assert (std::is_same_v<decltype (&MDSVoice::getZone), decltype (&MVoice::getZone)>,
               "a voice type with its own getZone needs the virtual call in the render loop");

void MInstrument::renderBlock (float** channels, int numChannels, int numSamples) noexcept
{
    soundingPairs = 0;
    clearChannels (channels, numChannels, numSamples);
    if (isDisabled() || numSamples < 1 || numChannels < 2)
        return;
    // Voices, zones or groups are being replaced (an instrument load): this
    // block stays silent and its events and requests wait for the next one.
    struct RenderingMark
    {
        std::atomic<bool>& flag;
        ~RenderingMark() { flag.store (false, std::memory_order_release); }
    };
    rendering.store (true, std::memory_order_seq_cst);
    const RenderingMark mark { rendering };
    if (structureHolders.load (std::memory_order_seq_cst) != 0)
        return;
    applyReleaseRequests();
    if (plainRendering
        || (voiceScanNeeded.load (std::memory_order_relaxed) && voiceScanNeeded.exchange (false, std::memory_order_acq_rel)))
        collectSoundingVoices();

    const int pairs = numChannels / 2;
    refillSignalsHeld = true;
    int i = 0;
    while (i < numSamples)
    {
        const uint32_t applied = appliedEvents;
        processEventsUpTo (i, i == numSamples - 1);
        if (appliedEvents != applied)
            collectSoundingVoices();

        int end = std::min (numSamples, i + kRunLength);
        if (static_cast<size_t> (eventIndex) < blockEvents.size())
        {
            // The event waiting now is due at its offset, or at the last sample.
            const uint32_t offset = static_cast<uint32_t> (blockEvents[static_cast<size_t> (eventIndex)].sampleOffset);
            const uint32_t last = static_cast<uint32_t> (numSamples - 1);
            end = std::min (end, static_cast<int> (std::min (offset, last)));
        }
        if (end <= i)
            end = i + 1;

        if (nonRealtime)
            servePendingRequestsOffline();
        takeStagedParameters();
        const int count = end - i;
        renderEngineState (count, plainRendering || ! soundingVoices.empty());
        pairsWithVoices = 0;
        renderVoices (channels, numChannels, i, count);
        renderPairs (channels, pairs, i, count);
        i = end;
    }
    refillSignalsHeld = false;
    // The audio clock moves by the block, whatever the wall clock did.
    clockFrames += static_cast<uint64_t> (numSamples);
    eventSample = 0;
    if (refillSignalOwed || refillSoonOwed)
    {
        // A pass for the block's urgent requests serves the others too.
        if (refillSignalOwed)
            signalStreamingThread();
        else
            signalStreamingThreadSoon();
        refillSignalOwed = refillSoonOwed = false;
    }
}

void MInstrument::signalRefills (bool canWait) noexcept
{
    // Offline, samples go by faster than the thread's looks.
    canWait = canWait && ! nonRealtime;
    if (refillSignalsHeld)
        (canWait ? refillSoonOwed : refillSignalOwed) = true;
    else if (canWait)
        signalStreamingThreadSoon();
    else
        signalStreamingThread();
}

void MInstrument::collectSoundingVoices() noexcept
{
    // Never grows past the pool, for which it is reserved.
    soundingVoices.clear();
    for (MVoice* voice : voices)
        if (voice->MVoice::isActive())
            soundingVoices.push_back (voice);
}

void MInstrument::renderEngineState (int count, bool voicesSound) noexcept
{
    const float target = bendTarget.load (std::memory_order_relaxed);
    const float gainTarget = masterGainTarget.load (std::memory_order_relaxed);
    const int lfoTarget = qtx::loadShared (settings.lfoTarget);
    const float lfoDepth = qtx::loadShared (settings.lfoDepth);
    float panLeft = panGainLeft.load (std::memory_order_relaxed);
    float panRight = panGainRight.load (std::memory_order_relaxed);
    runBendMoves = false;
    // An LFO on gain or balance changes them at every sample; otherwise the
    // values hold still from the sample where bend and gain reach their targets.
    const bool stepEverySample = plainRendering || lfoTarget == 2 || lfoTarget == 3;

    for (int s = 0; s < count; ++s)
    {
        if (! stepEverySample && bendRatio == target && masterGain == gainTarget)
        {
            renderSteadyEngineState (s, count, voicesSound, lfoTarget == 1, panLeft, panRight);
            return;
        }

        steadyRunFrames = 0;
        bendMoving = true;
        if (bendRatio == target)
            bendMoving = false;
        else if (std::fabs (bendRatio - target) < 0.01f)
            bendRatio = target;
        else
            bendRatio += bendRatio < target ? 0.01f : -0.01f;

        if (std::fabs (masterGain - gainTarget) < 0.01f)
            masterGain = gainTarget;
        else
            masterGain += masterGain < gainTarget ? 0.01f : -0.01f;

        const float u = lfo.next();
        lfo.output = u;
        lfoOutput = u;
        if (lfoTarget == 2)
            masterGain = std::fabs (u * lfoDepth * 0.5f + 0.5f);
        else if (lfoTarget == 3)
        {
            const float pan = u * lfoDepth;
            qtx::storeShared (settings.pan, pan);
            recomputePanGains (pan);
            panLeft = panGainLeft.load (std::memory_order_relaxed);
            panRight = panGainRight.load (std::memory_order_relaxed);
        }

        runBend[s] = bendRatio;
        runBendMoving[s] = bendMoving ? 1 : 0;
        runBendMoves = runBendMoves || bendMoving;
        runLfo[s] = u;
        runGainLeft[s] = masterGain * panLeft;
        runGainRight[s] = masterGain * panRight;
    }
}

void MInstrument::renderSteadyEngineState (int from, int count, bool voicesSound, bool lfoOnPitch, float panLeft,
                                           float panRight) noexcept
{
    bendMoving = false;
    // Only voices read the run's values; the LFO's steps only when it bends the pitch.
    if (voicesSound)
    {
        const float gainLeft = masterGain * panLeft, gainRight = masterGain * panRight;
        const bool held = from == 0 && count <= steadyRunFrames && steadyBend == bendRatio && steadyGainLeft == gainLeft
                          && steadyGainRight == gainRight;
        if (! held)
        {
            std::fill (runBend + from, runBend + count, bendRatio);
            std::fill (runBendMoving + from, runBendMoving + count, uint8_t { 0 });
            std::fill (runGainLeft + from, runGainLeft + count, gainLeft);
            std::fill (runGainRight + from, runGainRight + count, gainRight);
            steadyRunFrames = from == 0 ? count : 0;
            steadyBend = bendRatio;
            steadyGainLeft = gainLeft;
            steadyGainRight = gainRight;
        }
    }
    float u;
    if (voicesSound && lfoOnPitch)
    {
        for (int s = from; s < count; ++s)
            runLfo[s] = lfo.next();
        u = runLfo[count - 1];
    }
    else
    {
        // The phase wraps at 2^32 either way; the output kept is the last step's.
        lfo.phase += static_cast<uint32_t> (count - from - 1) * lfo.increment;
        u = lfo.next();
    }
    lfo.output = u;
    lfoOutput = u;
}

namespace
{
    // The voice goes to its group's pair; a pair the block lacks, or a
    // negative one, means pair 0. The pair comes from files and host states:
    // compared without doubling it, which could overflow.
    int pairOf (const MVoice& voice, int pairs, const int32_t** setting = nullptr) noexcept
    {
        int pair = 0;
        if (const MZone* zone = voice.MVoice::getZone())
            if (const MGroup* group = zone->getGroup())
            {
                pair = qtx::loadShared (group->settings.outputPair);
                if (setting != nullptr)
                    *setting = &group->settings.outputPair;
            }
        return static_cast<unsigned> (pair) < static_cast<unsigned> (pairs) ? pair : 0;
    }

} // namespace

void MInstrument::renderVoices (float** channels, int numChannels, int offset, int count) noexcept
{
    // The same for every voice of the run; kept out of the voices' loop.
    const MVoiceRunState whole { runBend, runBendMoving, runLfo, runBendMoves };
    const int pairs = numChannels / 2;
    uint64_t reached = pairsWithVoices;
    auto render = [&] (MVoice* voice)
    {
        if (! voice->MVoice::isActive())
            return;
        int done = 0;
        for (;;)
        {
            const int pair = pairOf (*voice, pairs);
            reached |= pair < 64 ? (uint64_t { 1 } << pair) : ~uint64_t { 0 };
            float* left = channels[2 * pair] + offset + done;
            float* right = channels[2 * pair + 1] + offset + done;
            if (done == 0)
                done = voice->renderRun (left, right, count, whole);
            else
                done += voice->renderRun (left, right, count - done, whole.from (done));
            // Fewer samples than asked: the voice stopped, or started a
            // pending note whose zone may go to another pair.
            if (done >= count || ! voice->MVoice::isActive())
                return;
        }
    };

    if (plainRendering)
    {
        for (MVoice* voice : voices)
            render (voice);
        pairsWithVoices = reached;
        return;
    }

    // Short runs play the voices' samples rendered ahead, unless the bend
    // moves or an LFO may, or the zones' gains changed since.
    const bool ahead = count <= MVoice::kAheadRun && ! soundingVoices.empty() && ! runBendMoves
                       && ! (qtx::loadShared (settings.lfoDepth) > 0.0f) && getVoiceKernelLevel() == MVoiceKernelLevel::wide;
    if (! ahead)
    {
        if (aheadWindow.isOpen())
            aheadWindow.close (voices);
    }
    else if (! aheadWindow.holds (count, getZoneEpoch(), pairs))
    {
        aheadWindow.close (voices);
        startAheadWindow (pairs, whole);
    }
    const int taken = aheadWindow.playedAfter (count);

    // In pool order, as the plain way adds them; voices that stopped leave the list.
    MVoice** sounding = soundingVoices.data();
    const size_t listed = soundingVoices.size();
    size_t kept = 0;
    for (size_t v = 0; v < listed; ++v)
    {
        MVoice* voice = sounding[v];
        if (ahead && voice->getAheadPair() >= 0)
        {
            // A voice whose group now goes to another pair plays on its own way.
            if (voice->isAheadPairSettingUnchanged())
            {
                // Moving on never stops a voice: it stays in the list.
                voice->advanceAhead (taken);
                sounding[kept++] = voice;
                continue;
            }
            withdrawAhead (*voice);
        }
        render (voice);
        if (voice->MVoice::isActive())
            sounding[kept++] = voice;
    }
    if (kept != listed)
        soundingVoices.resize (kept);

    if (ahead)
        aheadWindow.play (channels, offset, count, reached);
    pairsWithVoices = reached;
}

void MInstrument::startAheadWindow (int pairs, const MVoiceRunState& state) noexcept
{
    aheadWindow.open (getZoneEpoch(), pairs);
    for (MVoice* voice : soundingVoices)
    {
        const int32_t* setting = nullptr;
        const int pair = pairOf (*voice, pairs, &setting);
        if (voice->MVoice::isActive())
            aheadWindow.join (*voice, pair, setting, state);
    }
}

namespace
{
    // Limits to -1..+1; a sample that is no number becomes 0.
    void clipToUnit (float* x, int count) noexcept
    {
        int s = 0;
#if defined(__SSE2__) || defined(_M_X64) || defined(_M_AMD64)
        const __m128 one = _mm_set1_ps (1.0f), minusOne = _mm_set1_ps (-1.0f);
        for (; s + 4 <= count; s += 4)
        {
            __m128 v = _mm_loadu_ps (x + s);
            v = _mm_and_ps (v, _mm_cmpord_ps (v, v));
            _mm_storeu_ps (x + s, _mm_min_ps (_mm_max_ps (v, minusOne), one));
        }
#endif
        for (; s < count; ++s)
            x[s] = x[s] > 1.0f ? 1.0f : (x[s] < -1.0f ? -1.0f : (x[s] == x[s] ? x[s] : 0.0f));
    }
} // namespace

void MInstrument::renderPairs (float** channels, int pairs, int offset, int count) noexcept
{
    const bool filterOn = qtx::loadShared (settings.filterType) > 0;
    const bool clip = qtx::loadShared (settings.clipOutput) != 0;
    const bool effectsOn = plainRendering || effects.isAnyStageEnabled();
    if (pairsWithVoices == 0 && ! filterOn && ! effectsOn)
        return;
    const bool tail = filterOn || effectsOn;
    auto renderPair = [&] (int p)
    {
        // A pair that no voice reached in this run holds zeros, which
        // neither gain nor clip change; pair 0 also carries filter and
        // effect tails.
        const bool reached = p >= 64 || (pairsWithVoices & (uint64_t { 1 } << p)) != 0;
        if (! reached && ! (p == 0 && tail))
            return;
        soundingPairs |= uint64_t { 1 } << std::min (p, 63);
        float* left = channels[2 * p] + offset;
        float* right = channels[2 * p + 1] + offset;
        if (reached)
        {
            for (int s = 0; s < count; ++s)
            {
                left[s] *= runGainLeft[s];
                right[s] *= runGainRight[s];
            }
        }
        if (p == 0)
        {
            if (filterOn)
            {
                for (int s = 0; s < count; ++s)
                {
                    left[s] = masterFilter[0].processBiquadSample (left[s]);
                    right[s] = masterFilter[1].processBiquadSample (right[s]);
                }
            }
            if (effectsOn)
                for (int s = 0; s < count; ++s)
                    effects.processEffectsFrame (left[s], right[s]);
        }
        if (clip)
        {
            clipToUnit (left, count);
            clipToUnit (right, count);
        }
    };

    if (pairs > 64)
    {
        for (int p = 0; p < pairs; ++p)
            renderPair (p);
        return;
    }
    // The pairs to visit are the set bits: a block of 16 pairs with voices
    // on one of them visits that one only.
    for (uint64_t toVisit = pairsWithVoices | (tail ? uint64_t { 1 } : uint64_t { 0 }); toVisit != 0; toVisit &= toVisit - 1)
        renderPair (__builtin_ctzll (toVisit));
}

void MInstrument::recomputePanGains (float pan) noexcept
{
    if (pan <= 0.0f)
    {
        panGainLeft.store (1.0f, std::memory_order_relaxed);
        panGainRight.store (std::fabs (pan + 1.0f), std::memory_order_relaxed);
    }
    else if (pan > 0.0f)
    {
        panGainRight.store (1.0f, std::memory_order_relaxed);
        panGainLeft.store (std::fabs (1.0f - pan), std::memory_order_relaxed);
    }
}

void MInstrument::applyCheapMasterParameters() noexcept
{
    const float target = std::pow (10.0f, qtx::loadShared (settings.gainDb) / 20.0f);
    masterGainTarget.store (target >= 1e-6f ? target : 0.0f, std::memory_order_relaxed);
    recomputePanGains (qtx::loadShared (settings.pan));
}

void MInstrument::updateMasterParameters()
{
    const uint64_t request = masterRequests.fetch_add (1, std::memory_order_acq_rel) + 1;
    // One copy, so each value below comes from a single read.
    const MSettings current = qtx::loadSharedRecord (settings);
    const float target = std::pow (10.0f, current.gainDb / 20.0f);
    masterGainTarget.store (target >= 1e-6f ? target : 0.0f, std::memory_order_relaxed);
    recomputePanGains (current.pan);
    stageMasterParameters (current, request);
    if (QTXDelegate* listener = getDelegate())
        listener->parametersChanged();
}

void MInstrument::requestMasterUpdate() noexcept
{
    applyCheapMasterParameters();
    masterRequests.fetch_add (1, std::memory_order_acq_rel);
    // One wake-up per batch of requests: the worker clears the flag before
    // it reads the settings, so it sees every value stored before the flag.
    if (! masterUpdateRequested.exchange (true, std::memory_order_acq_rel))
        signalStreamingThread();
}

void MInstrument::stageMasterParameters (const MSettings& current, uint64_t request)
{
    {
        qtx::platform::ScopedLock lock (stageLock);
        stagedFilterOn = designMaster (current, stagedLfo, stagedFilter);
        stagedSettings = current;
        stagedRequest = request;
    }
    stageDirty.store (true, std::memory_order_release);
}

void MInstrument::takeStagedParameters() noexcept
{
    if (! stageDirty.load (std::memory_order_acquire) || ! stageLock.tryLock())
        return;
    stageDirty.store (false, std::memory_order_relaxed);
    // A design no newer than the one in use (applied at its event's sample
    // offline) would undo it.
    if (stagedRequest > appliedRequest)
    {
        adoptMaster (stagedLfo, stagedFilter, stagedFilterOn, stagedSettings);
        appliedRequest = stagedRequest;
    }
    stageLock.unlock();
}

void MInstrument::setTempo (float bpm, int denominator) noexcept
{
    if (std::fabs (tempoBpm - bpm) <= 0.1f && denominator == timeSigDenominator)
        return;
    tempoBpm = bpm;
    timeSigDenominator = denominator;
    effects.storeTempo (bpm, denominator);
    // Tempo-synchronised delay times follow the new tempo. The rack belongs
    // to the audio thread; this neither locks nor allocates.
    if (qtx::loadShared (settings.delayEnabled) != 0)
        effects.setEffectParameters (qtx::loadSharedRecord (settings));
}

void MInstrument::setSampleRate (float rate)
{
    if (! (rate > 0.0f) || ! std::isfinite (rate))
        rate = 44100.0f;
    // Rendering and the streaming pass stay out while every design made for
    // the old rate is replaced, so no block mixes the two.
    ScopedStructureLock structure (*this);
    // The audio clock keeps its milliseconds across the change.
    clockOriginMs += static_cast<double> (clockFrames) * 1000.0 / static_cast<double> (getSampleRate());
    clockFrames = 0;
    sampleRate.store (rate, std::memory_order_relaxed);
    {
        qtx::platform::ScopedLock lock (stageLock);
        stagedLfo.setSampleRate (rate);
    }
    lfo.setSampleRate (rate);
    effects.prepareEffects (rate);
    effects.storeTempo (tempoBpm, timeSigDenominator);
    if (isDisabled())
        return;
    {
        std::lock_guard<std::mutex> serving (coefficientLock);
        qtx::platform::ScopedLock lock (groupListLock);
        const int count = groups.size();
        for (int i = 0; i < count; ++i)
            groups.get (i)->updateZoneCoefficients();
    }
    // LFO increment, filter and effect times follow the new rate now,
    // whether the instrument came before or after it: a newer request
    // number drops a design still staged for the old rate (the rate is
    // stored before the number, so a design with that number has it).
    masterRequests.fetch_add (1, std::memory_order_acq_rel);
    applyMasterNow();
    // The rack was cleared for the new rate: its ramps rest at their targets
    // as after a load.
    effects.settleRamps();
    effects.settleReverb();
}
