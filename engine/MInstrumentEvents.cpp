// The timed MIDI event queue, event dispatch, controllers and group triggers.

#include "engine/MGroup.h"
#include "engine/MInstrument.h"
#include "engine/MTables.h"
#include "engine/voice/MVoice.h"

#include <cmath>

namespace
{
    // Controllers that a reset of all controllers leaves as they are.
    bool keptByReset (int controller) noexcept
    {
        // Listed controllers return true, so resetAllControllers skips them. Listing 121 keeps a
        // reset from queueing another reset of itself; 64, 120 and 123 are absent, so a reset
        // lifts the sustain pedal and releases voices.
        switch (controller)
        {
            case 6: case 7: case 8: case 10: case 11: case 40: case 43: case 72: case 73:
            case 74: case 75: case 76: case 89: case 91: case 121:
                return true;
            default:
                return false;
        }
    }
} // namespace

void MInstrument::queueMidiEvent (int status, int channel, int data1, int data2, int sampleOffset) noexcept
{
    MMidiEvent event;
    // Only the type nibble of status and the low four bits of channel survive. For example, status
    // 0x93 with channel 2 gives 0x92.
    event.status = static_cast<uint8_t> ((status & 0xF0) | (channel & 0x0F));
    // Data bytes index 128-entry tables.
    event.data1 = static_cast<uint8_t> (data1 & 0x7F);
    event.data2 = static_cast<uint8_t> (data2 & 0x7F);
    event.spare = 0;
    // "Now" is the first sample of the next block, however long ago the
    // latest block began (or if none has yet).
    event.sampleOffset = sampleOffset == -1 ? 0 : sampleOffset;
    // A full queue drops the event: the queue never grows, and the audio
    // thread queues too.
    eventQueue.push (event);
}

// Reads exactly three bytes from a non-null pointer, so the caller must supply status and both
// data bytes even for two-byte messages.
void MInstrument::queueMidiBytes (const uint8_t* bytes, int sampleOffset) noexcept
{
    if (bytes == nullptr)
        return;
    queueMidiEvent (bytes[0] & 0xF0, bytes[0] & 0x0F, bytes[1], bytes[2], sampleOffset);
}

void MInstrument::processEventsUpTo (int sampleIndex, bool lastSample) noexcept
{
    // At the first sample of a block, the queue is drained into the block list up to its capacity.
    // Events beyond that stay queued for a later block.
    if (sampleIndex == 0)
    {
        // The list holds a whole queue: no allocation here.
        blockEvents.clear();
        MMidiEvent event;
        while (blockEvents.size() < blockEvents.capacity() && eventQueue.pop (event))
            blockEvents.push_back (event);
        eventIndex = 0;
    }
    if (blockEvents.empty())
        return;
    const size_t count = blockEvents.size();
    // Events are applied strictly in list order, and the loop stops at the first one not yet due.
    // With offsets 0, 10, 10, a call at sample 5 applies only the first, and a call at 10 applies
    // the other two.
    while (static_cast<size_t> (eventIndex) < count)
    {
        const MMidiEvent event = blockEvents[static_cast<size_t> (eventIndex)];
        // The unsigned comparison makes a negative offset very large, so such an event waits until
        // lastSample forces every remaining event out.
        const bool due = static_cast<uint32_t> (event.sampleOffset) <= static_cast<uint32_t> (sampleIndex) || lastSample;
        if (! due)
            return;
        eventSample = sampleIndex;
        applyEvent (event);
        ++eventIndex;
    }
    // Once everything is applied, the list is emptied so later calls in the block return at the
    // empty check.
    blockEvents.clear();
}

void MInstrument::applyEvent (const MMidiEvent& event) noexcept
{
    const int s = event.status & 0xF0;
    const int c = event.status & 0x0F;
    const int d1 = event.data1 & 0x7F;
    const int d2 = event.data2 & 0x7F;
    // A note-on with velocity 0 counts as a note-off.
    const bool noteOn = s == 0x90 && d2 != 0;
    const bool noteOff = s == 0x80 || (s == 0x90 && d2 == 0);
    ++appliedEvents;

    // Triggers are evaluated and the active list rebuilt before dispatch, so a key switch already
    // selects groups for the note that caused it.
    const int changes = evaluateTriggers (event);
    refreshActiveList();

    for (size_t i = 0; i < activeGroups.size(); ++i)
    {
        MGroup& group = *activeGroups[i].group;
        if (noteOn)
        {
            if (qtx::loadShared (group.settings.releaseTrigger) == 0)
                startGroupNote (group, event);
            noteVelocities[d1] = static_cast<uint8_t> (d2);
            noteOnTimes[d1] = audioTimeMs();
        }
        else if (noteOff && qtx::loadShared (group.settings.releaseTrigger) != 0 && ! sustainPedal)
        {
            // A release note takes the velocity of the matching note-on, or 127 if none was
            // stored.
            int velocity = noteVelocities[d1] != 0 ? noteVelocities[d1] : 127;
            const double decay = qtx::loadShared (group.settings.releaseDecayMs);
            if (decay > 0.0)
            {
                const double held = audioTimeMs() - noteOnTimes[d1];
                // The velocity falls linearly with hold time. With decay 1000 ms, held 250 ms and
                // velocity 100, the result is 75. A hold of 1000 ms or more gives 0.
                velocity = decay > held ? static_cast<int> ((1.0 - held / decay) * velocity) : 0;
            }
            MMidiEvent released = event;
            released.data2 = static_cast<uint8_t> (velocity & 0x7F);
            startGroupNote (group, released);
        }
    }

    if (noteOff)
    {
        // Releases every voice matching this key on the 1-based channel, one per call, until none
        // is found.
        while (MVoice* voice = findReleasableVoice (static_cast<uint8_t> (d1), static_cast<uint8_t> (c + 1)))
            voice->release();
    }
    else if (s == 0xA0)
    {
        if (qtx::loadShared (settings.lfoAmountSource) == 2)
            qtx::storeShared (settings.lfoDepth, static_cast<float> (d2) / 127.0f);
    }
    else if (s == 0xB0)
    {
        controllerValues[d1] = static_cast<uint8_t> (d2);
        applyController (d1, d2);
    }
    else if (s == 0xC0)
    {
        program = static_cast<uint8_t> (d1);
    }
    else if (s == 0xE0)
    {
        // This is a 14-bit bend with d2 as the high byte. 8192 maps exactly to 0; 0 maps to -1 and
        // 16383 to about 0.9999. The result is then scaled by the bend range in semitones.
        const int bend = d2 * 128 + d1;
        const float x = bend == 8192 ? 0.0f : static_cast<float> (bend) / 8192.0f - 1.0f;
        bendTarget.store (semitonesToRatio (static_cast<float> (getBendRange()) * x), std::memory_order_relaxed);
    }
    // Reports the activation changes counted by evaluateTriggers, after dispatch has finished.
    notifyActiveGroupsChanged (changes);
}

void MInstrument::applyController (int controller, int value) noexcept
{
    // The value is inverted and normalised: 127 gives 0 and 0 gives 1.
    const float g = static_cast<float> (127 - value) / 127.0f;
    // Zone and master recomputes leave the audio thread: the worker runs them.
    auto scaleGroups = [this] (auto apply)
    {
        // Each group is flagged for a zone update, and then a single master update is requested
        // after the loop.
        const int count = groups.size();
        for (int i = 0; i < count; ++i)
        {
            MGroup* group = groups.get (i);
            apply (group->settings);
            group->requestZoneUpdate();
        }
        requestMasterUpdate();
    };
    const float v = static_cast<float> (value);

    switch (controller)
    {
        case 1:
            if (qtx::loadShared (settings.lfoAmountSource) == 1)
                qtx::storeShared (settings.lfoDepth, v / 127.0f);
            break;
        case 6:
            // A value of 0 leaves the bend range unchanged.
            if (value != 0)
                bendRange.store (value, std::memory_order_relaxed);
            break;
        case 7:
            // Value 127 gives 0 dB and value 0 gives -60 dB.
            qtx::storeShared (settings.gainDb, g * -60.0f);
            requestMasterUpdate();
            break;
        case 8:
        case 10:
            // 64 is centre (0), 0 gives -1 and 127 gives about 0.984.
            qtx::storeShared (settings.pan, (v - 64.0f) / 64.0f);
            requestMasterUpdate();
            break;
        case 11:
            // Value 127 gives a factor of 1, and value 0 gives 10^-1.5, about 0.032.
            masterGainTarget.store (std::pow (10.0f, (g * -30.0f) / 20.0f), std::memory_order_relaxed);
            break;
        case 64:
            if (value >= 64)
                sustainPedal = true;
            else
            {
                sustainPedal = false;
                // Lifting the pedal releases held voices. Pressing it only suppresses
                // release-triggered notes in applyEvent.
                if (! isDisabled())
                    releaseVoicesNow (true, false);
            }
            break;
        case 72:
            // Dividing by 63.5 makes the midpoint 1.0 and 127 give 2.0.
            scaleGroups ([v] (MGroupSettings& s) { qtx::storeShared (s.releaseScale, v / 63.5f); });
            break;
        case 73:
            scaleGroups ([v] (MGroupSettings& s) { qtx::storeShared (s.attackScale, v / 63.5f); });
            break;
        case 74:
            // This equals (v/127)^5, so the cutoff runs from 0 at value 0 (log 0 is minus
            // infinity, and exp of that is 0) up to 1 at 127.
            qtx::storeShared (settings.filterCutoff, std::exp (std::log (v / 127.0f) / 0.2f));
            requestMasterUpdate();
            break;
        case 75:
            scaleGroups ([v] (MGroupSettings& s) { qtx::storeShared (s.decayScale, v / 63.5f); });
            break;
        case 76:
            scaleGroups ([v] (MGroupSettings& s) { qtx::storeShared (s.sustainScale, v / 127.0f * 2.0f); });
            break;
        case 91:
            qtx::storeShared (settings.effectsDepth, v / 127.0f);
            requestMasterUpdate();
            break;
        case 120:
        case 123:
            if (! isDisabled())
                releaseVoicesNow (false, true);
            break;
        case 121:
            resetAllControllers();
            break;
        default:
            break;
    }
}

int MInstrument::evaluateTriggers (const MMidiEvent& event) noexcept
{
    const int s = event.status & 0xF0;
    const int c = event.status & 0x0F;
    const int d1 = event.data1 & 0x7F;
    int changes = 0;
    bool keySwitched = false;
    const int count = groups.size();
    for (int i = 0; i < count; ++i)
    {
        MGroup* group = groups.get (i);
        const MGroupSettings& g = group->settings;
        if (qtx::loadShared (g.muted) != 0)
        {
            // A muted group is deactivated whatever its trigger type.
            changes += changeActivation (group, false) ? 1 : 0;
            continue;
        }
        bool on;
        switch (qtx::loadShared (g.triggerType))
        {
            case 0:
                changes += changeActivation (group, true) ? 1 : 0;
                break;
            case 1:
                on = c == qtx::loadShared (g.triggerChannel);
                changes += changeActivation (group, on) ? 1 : 0;
                break;
            case 2:
                // A velocity-0 note-on also matches here, since only the status is tested.
                if (s == 0x90 && d1 == qtx::loadShared (g.triggerKey))
                {
                    // The first matching key in this event clears all groups once, so several
                    // groups can share one switch key. Key-switched groups whose key does not
                    // match keep their state.
                    if (! keySwitched)
                    {
                        // Empties the list without a callback.
                        deactivateAllGroupsOnce();
                        keySwitched = true;
                    }
                    changes += changeActivation (group, true) ? 1 : 0;
                }
                break;
            case 3:
            {
                // A controller number outside 0..127 has no value: never active.
                const int controller = qtx::loadShared (g.triggerController);
                // The low and high bounds are both inclusive.
                on = controller >= 0 && controller <= 127
                     && controllerValues[controller] >= qtx::loadShared (g.controllerLow)
                     && controllerValues[controller] <= qtx::loadShared (g.controllerHigh);
                changes += changeActivation (group, on) ? 1 : 0;
                break;
            }
            case 4:
                on = program == qtx::loadShared (g.triggerProgram);
                changes += changeActivation (group, on) ? 1 : 0;
                break;
            // An unknown trigger type leaves the group's activation as it is.
            default:
                break;
        }
    }
    return changes;
}

void MInstrument::resetAllControllers() noexcept
{
    // Each reset is queued as a value-0 change on channel 0 for the next block, not applied now,
    // and a full queue drops the rest.
    for (int n = 0; n < 128; ++n)
        if (! keptByReset (n))
            queueMidiEvent (0xB0, 0, n, 0, -1);
}

void MInstrument::setPitchWheel (float position) noexcept
{
    // Sets the bend target directly, bypassing the event queue and the 14-bit mapping in
    // applyEvent.
    pitchWheel.store (position, std::memory_order_relaxed);
    bendTarget.store (semitonesToRatio (static_cast<float> (getBendRange()) * position), std::memory_order_relaxed);
}

uint8_t MInstrument::getControllerValue (int controller) const noexcept
{
    // A controller number outside 0..127 reads as 0.
    return controller >= 0 && controller <= 127 ? controllerValues[controller] : 0;
}
