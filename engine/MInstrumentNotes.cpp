// Note starts, cut groups, voice allocation and note-off matching.

#include "engine/MGroup.h"
#include "engine/MInstrument.h"
#include "engine/MTables.h"
#include "engine/voice/MVoice.h"
#include "engine/voice/MZone.h"

void MInstrument::startGroupNote (MGroup& group, const MMidiEvent& event) noexcept
{
    // When the settle flag is raised, the engine settles before this note's voices are allocated
    // or started.
    if (settleBeforeNote.load (std::memory_order_relaxed))
        settleBeforeFirstNote();
    const MGroupSettings& g = group.settings;
    // Trigger type 1 stores the channel plus one, so channel 0 becomes tag 1 and tag 0 stays free
    // for voices that answer any channel.
    const uint8_t channelTag = qtx::loadShared (g.triggerType) == 1 ? static_cast<uint8_t> (qtx::loadShared (g.triggerChannel) + 1) : 0;
    const uint8_t key = static_cast<uint8_t> (event.data1 & 0x7F);
    const uint8_t eventVelocity = static_cast<uint8_t> (event.data2 & 0x7F);
    // A fixed velocity changes the gain of the notes, not which layer plays.
    const int fixedVelocity = qtx::loadShared (settings.fixedVelocity);
    const uint8_t voiceVelocity = fixedVelocity >= 1 && fixedVelocity <= 127
                                      ? static_cast<uint8_t> (fixedVelocity)
                                      : eventVelocity;

    auto play = [&] (MZone* zone)
    {
        // The cut happens before allocation, so voices in the same cut group are released even
        // when no voice can be had.
        cutExclusiveVoices (zone->settings.cutGroup);
        MVoice* voice = allocateVoice();
        if (voice == nullptr)
            return;
        voice->setStartTime (audioTimeMs());
        voice->start (zone, key, voiceVelocity, channelTag);
        // The last key is updated only when a voice actually started.
        lastKey = key;
    };

    // Selection 0 plays every stacked zone that matches the key and velocity; any other value
    // plays at most the one zone that chooseZone picks.
    if (qtx::loadShared (g.zoneSelection) == 0)
    {
        while (MZone* zone = group.nextStackedZone (key, eventVelocity))
            play (zone);
    }
    else if (MZone* zone = group.chooseZone (key, eventVelocity))
    {
        play (zone);
    }

    // Source 3 sets the LFO depth from the event's own velocity, even when a fixed velocity is
    // set.
    if (qtx::loadShared (settings.lfoAmountSource) == 3)
        qtx::storeShared (settings.lfoDepth, velocityCurve (qtx::loadShared (settings.velocityCurve), eventVelocity));
}

void MInstrument::cutExclusiveVoices (int cutGroup) noexcept
{
    // Cut group 0 means the zone belongs to no group, so nothing is cut.
    if (cutGroup == 0)
        return;
    for (MVoice* voice : voices)
    {
        const MZone* zone = voice->getZone();
        if (voice->isActive() && zone != nullptr && zone->settings.cutGroup == cutGroup)
            voice->fastRelease();
    }
}

MVoice* MInstrument::allocateVoice() noexcept
{
    if (voices.empty())
        return nullptr;
    switch (qtx::loadShared (settings.voiceMode))
    {
        // Mode 1 fast-releases every sounding voice, then falls through to the free-voice search
        // below.
        case 1:
            if (! isDisabled())
                for (MVoice* voice : voices)
                    if (voice->isActive())
                        voice->fastRelease();
            break;
        // Mode 2 reuses the first sounding voice in pool order, and steals it only if it is
        // already releasing.
        case 2:
            for (MVoice* voice : voices)
            {
                if (voice->isActive())
                {
                    if (voice->isReleasing())
                        voice->steal();
                    return voice;
                }
            }
            break;
        default:
            break;
    }
    for (MVoice* voice : voices)
        if (! voice->isActive())
            return voice;

    // Every voice sounds: steal the one that started first, the lower pool
    // position on a tie.
    MVoice* oldest = voices.front();
    for (MVoice* voice : voices)
        if (voice->getStartTime() < oldest->getStartTime())
            oldest = voice;
    oldest->steal();
    return oldest;
}

// The first held, non-looping voice on this key and channel is returned; with the pedal down,
// matching voices are marked sustained instead, and the result is null.
MVoice* MInstrument::findReleasableVoice (uint8_t key, uint8_t channelTag) noexcept
{
    for (MVoice* voice : voices)
    {
        if (voice->isActive() && ! voice->isReleasing())
        {
            const MZone* zone = voice->getZone();
            if (zone == nullptr || zone->settings.loopMode == 1 || voice->getKey() != key)
                continue;
            // A voice tagged 0 matches any channel.
            if (voice->getChannel() != 0 && voice->getChannel() != channelTag)
                continue;
            if (zone->getGroup() != nullptr && qtx::loadShared (zone->getGroup()->settings.releaseTrigger) != 0)
                continue;
            if (! sustainPedal)
                return voice;
            if (! voice->isSustained())
                voice->setSustained (true);
        }
        else if (voice->isPendingNote (key, channelTag))
        {
            // A voice still waiting to start this key on this channel drops that pending note.
            voice->clearPending();
        }
    }
    return nullptr;
}
