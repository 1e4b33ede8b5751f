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
#include "engine/voice/MVoice.h"
#include "engine/voice/MZone.h"

#include <algorithm>
#include <cmath>
#include <cstring>

void MInstrument::renderBlock (float** channels, int numChannels, int numSamples) noexcept
{
    for (int c = 0; c < numChannels; ++c)
        if (channels[c] != nullptr && numSamples > 0)
            std::memset (channels[c], 0, sizeof (float) * static_cast<size_t> (numSamples));
    if (isDisabled() || numSamples < 1 || numChannels < 2)
        return;
    // Voices, zones or groups are being replaced: this block stays silent and
    // its events wait for the next one.
    std::unique_lock<std::recursive_mutex> lock (renderLock, std::try_to_lock);
    if (! lock.owns_lock())
        return;

    const int pairs = numChannels / 2;
    int i = 0;
    while (i < numSamples)
    {
        processEventsUpTo (i, i == numSamples - 1);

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

        takeStagedParameters();
        const int count = end - i;
        renderEngineState (count);
        pairsWithVoices = 0;
        renderVoices (channels, numChannels, i, count);
        renderPairs (channels, pairs, i, count);
        i = end;
    }
}

void MInstrument::renderEngineState (int count) noexcept
{
    const float target = bendTarget.load (std::memory_order_relaxed);
    const float gainTarget = masterGainTarget.load (std::memory_order_relaxed);
    const int lfoTarget = settings.lfoTarget;
    const float lfoDepth = settings.lfoDepth;
    float panLeft = panGainLeft.load (std::memory_order_relaxed);
    float panRight = panGainRight.load (std::memory_order_relaxed);

    for (int s = 0; s < count; ++s)
    {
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
            settings.pan = u * lfoDepth;
            recomputePanGains (settings.pan);
            panLeft = panGainLeft.load (std::memory_order_relaxed);
            panRight = panGainRight.load (std::memory_order_relaxed);
        }

        runBend[s] = bendRatio;
        runBendMoving[s] = bendMoving ? 1 : 0;
        runLfo[s] = u;
        runGainLeft[s] = masterGain * panLeft;
        runGainRight[s] = masterGain * panRight;
    }
}

void MInstrument::renderVoices (float** channels, int numChannels, int offset, int count) noexcept
{
    for (MVoice* voice : voices)
    {
        int done = 0;
        while (done < count && voice->isActive())
        {
            // The voice goes to its group's pair; a pair the block lacks, or
            // a negative one, means pair 0.
            int pair = 0;
            if (const MZone* zone = voice->getZone())
                if (const MGroup* group = zone->getGroup())
                    pair = group->settings.outputPair;
            if (pair < 0 || 2 * pair + 1 >= numChannels)
                pair = 0;
            pairsWithVoices |= pair < 64 ? (uint64_t { 1 } << pair) : ~uint64_t { 0 };

            const MVoiceRunState state { runBend + done, runBendMoving + done, runLfo + done };
            done += voice->renderRun (channels[2 * pair] + offset + done, channels[2 * pair + 1] + offset + done,
                                      count - done, state);
        }
    }
}

void MInstrument::renderPairs (float** channels, int pairs, int offset, int count) noexcept
{
    const bool filterOn = settings.filterType > 0;
    const bool clip = settings.clipOutput != 0;
    for (int p = 0; p < pairs; ++p)
    {
        float* left = channels[2 * p] + offset;
        float* right = channels[2 * p + 1] + offset;
        if (p >= 64 || (pairsWithVoices & (uint64_t { 1 } << p)) != 0)
        {
            for (int s = 0; s < count; ++s)
            {
                left[s] *= runGainLeft[s];
                right[s] *= runGainRight[s];
            }
        }
        if (p == 0 && filterOn)
        {
            for (int s = 0; s < count; ++s)
            {
                left[s] = masterFilter[0].processBiquadSample (left[s]);
                right[s] = masterFilter[1].processBiquadSample (right[s]);
            }
        }
        if (clip)
        {
            // Limits to -1..+1; a sample that is no number becomes 0.
            for (int s = 0; s < count; ++s)
            {
                left[s] = left[s] > 1.0f ? 1.0f : (left[s] < -1.0f ? -1.0f : (left[s] == left[s] ? left[s] : 0.0f));
                right[s] = right[s] > 1.0f ? 1.0f : (right[s] < -1.0f ? -1.0f : (right[s] == right[s] ? right[s] : 0.0f));
            }
        }
    }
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

void MInstrument::updateMasterParameters()
{
    const float target = std::pow (10.0f, settings.gainDb / 20.0f);
    masterGainTarget.store (target >= 1e-6f ? target : 0.0f, std::memory_order_relaxed);
    recomputePanGains (settings.pan);

    {
        qtx::platform::ScopedLock lock (stageLock);
        stagedLfo.setRate (settings.lfoRateHz);
        stagedLfo.buildWaveTable (settings.lfoShape);
        stagedFilterOn = false;
        if (settings.filterType > 0)
        {
            float cutoff = 20.0f + 19980.0f * settings.filterCutoff;
            if (! (cutoff >= 20.0f))
                cutoff = 20.0f;
            cutoff = std::min (cutoff, 20000.0f);
            // Above Nyquist a section is unstable (20 kHz at 32 kHz or below).
            const double frequency = std::min (static_cast<double> (static_cast<int> (cutoff)),
                                               0.45 * static_cast<double> (getSampleRate()));
            for (auto& section : stagedFilter)
                designBiquad (section, settings.filterType - 1, frequency, getSampleRate(), 1.0, 0.0);
            stagedFilterOn = true;
        }
    }
    stageDirty.store (true, std::memory_order_release);

    if (delegate != nullptr)
        delegate->parametersChanged();
}

void MInstrument::takeStagedParameters() noexcept
{
    if (! stageDirty.load (std::memory_order_acquire) || ! stageLock.tryLock())
        return;
    stageDirty.store (false, std::memory_order_relaxed);
    lfo.increment = stagedLfo.increment;
    std::memcpy (lfo.table, stagedLfo.table, sizeof (lfo.table));
    if (stagedFilterOn)
    {
        // Coefficients only: the filter keeps its state.
        for (int c = 0; c < 2; ++c)
        {
            masterFilter[c].b0 = stagedFilter[c].b0;
            masterFilter[c].b1 = stagedFilter[c].b1;
            masterFilter[c].b2 = stagedFilter[c].b2;
            masterFilter[c].a1 = stagedFilter[c].a1;
            masterFilter[c].a2 = stagedFilter[c].a2;
        }
    }
    stageLock.unlock();
}

void MInstrument::setTempo (float bpm, int denominator)
{
    if (std::fabs (tempoBpm - bpm) <= 0.1f && denominator == timeSigDenominator)
        return;
    tempoBpm = bpm;
    timeSigDenominator = denominator;
}

void MInstrument::setSampleRate (float rate)
{
    sampleRate.store (rate, std::memory_order_relaxed);
    {
        qtx::platform::ScopedLock lock (stageLock);
        stagedLfo.setSampleRate (rate);
    }
    lfo.setSampleRate (rate);
    if (isDisabled())
        return;
    qtx::platform::ScopedLock lock (groupListLock);
    for (MGroup* group : groups)
        group->updateZoneCoefficients();
}
