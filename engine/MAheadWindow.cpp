/*
 * Holds, for up to kPairs output pairs, the summed ahead-rendered samples of each pair's voices, a
 * voice count per pair, and a bit for each pair that has any voice. open starts a window and join
 * adds voices to it. play adds the next stretch of each used pair's sum into the pair's two
 * channels. withdraw takes one voice out of the rest of the window, and close releases every
 * voice.
 */
#include "engine/MAheadWindow.h"

#if defined(__SSE2__) || defined(_M_X64) || defined(_M_AMD64)
    #include <xmmintrin.h>
#endif

namespace
{
    void addInto (float* out, const float* from, int count) noexcept
    {
        int s = 0;
#if defined(__SSE2__) || defined(_M_X64) || defined(_M_AMD64)
        // Adds four samples per step with unaligned loads. The scalar loop then does the
        // remainder, or every sample where SSE is absent.
        for (; s + 4 <= count; s += 4)
            _mm_storeu_ps (out + s, _mm_add_ps (_mm_loadu_ps (out + s), _mm_loadu_ps (from + s)));
#endif
        for (; s < count; ++s)
            out[s] += from[s];
    }
} // namespace

void MAheadWindow::open (uint32_t zoneEpoch, int pairs) noexcept
{
    epoch = zoneEpoch;
    windowPairs = pairs;
    next = 0;
    end = MVoice::kAheadFrames;
}

bool MAheadWindow::join (MVoice& voice, int pair, const int32_t* setting, const MVoiceRunState& state) noexcept
{
    // The sums are never cleared here. The last argument tells fillAhead whether the pair has no
    // voice yet in this window.
    if (pair < 0 || pair >= kPairs || ! voice.fillAhead (state, sumLeft[pair], sumRight[pair], voicesOf[pair] == 0))
        return false;
    ++voicesOf[pair];
    used |= 1u << pair;
    voice.setAheadPair (pair, setting);
    return true;
}

void MAheadWindow::close (const std::vector<MVoice*>& pool) noexcept
{
    // Voices that withdrew have left already; with none left there is
    // nobody to tell.
    if (used != 0)
        for (MVoice* voice : pool)
            voice->setAheadPair (-1);
    // Visits only the pairs whose bit is set, clearing the lowest set bit each turn. For example,
    // used = 0b1010 visits pairs 1 and 3.
    for (uint32_t pairs = used; pairs != 0; pairs &= pairs - 1)
        voicesOf[__builtin_ctz (pairs)] = 0;
    used = 0;
    next = end = 0;
}

void MAheadWindow::withdraw (MVoice& voice) noexcept
{
    const int pair = voice.getAheadPair();
    voice.setAheadPair (-1);
    if (pair < 0 || pair >= kPairs || voicesOf[pair] <= 0)
        return;
    if (--voicesOf[pair] == 0)
    {
        // The last voice of the pair: what is left is silence, exactly.
        used &= ~(1u << pair);
        return;
    }
    // Only samples not yet played are subtracted; those already played stay as they were.
    const int left = end - next;
    if (left <= 0)
        return;
    float* sumL = sumLeft[pair] + next;
    float* sumR = sumRight[pair] + next;
    const float* ownL = voice.getAheadLeft() + next;
    const float* ownR = voice.getAheadRight() + next;
    for (int s = 0; s < left; ++s)
    {
        sumL[s] -= ownL[s];
        sumR[s] -= ownR[s];
    }
}

void MAheadWindow::play (float** channels, int offset, int count, uint64_t& reached) noexcept
{
    for (uint32_t pairs = used; pairs != 0; pairs &= pairs - 1)
    {
        const int p = __builtin_ctz (pairs);
        // Pair p writes channels 2p and 2p+1, so pair 3 writes channels 6 and 7.
        addInto (channels[2 * p] + offset, sumLeft[p] + next, count);
        addInto (channels[2 * p + 1] + offset, sumRight[p] + next, count);
        reached |= uint64_t { 1 } << p;
    }
    next += count;
}
