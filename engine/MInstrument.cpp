#include "engine/MInstrument.h"

#include "engine/MGroup.h"
#include "engine/MTables.h"
#include "engine/voice/MDSVoice.h"
#include "engine/voice/MVoice.h"
#include "engine/voice/MZone.h"
#include "resources/engine/DefaultPlayerLayout.h"

#include <algorithm>
#include <cstring>

MInstrument::ScopedStructureLock::ScopedStructureLock (MInstrument& e) : engine (e)
{
    engine.streamLock.lock();
    engine.renderLock.lock();
}

MInstrument::ScopedStructureLock::~ScopedStructureLock()
{
    engine.renderLock.unlock();
    engine.streamLock.unlock();
}

MInstrument::MInstrument()
{
    pendingEvents.reserve (kEventQueueCapacity);
    blockEvents.reserve (kEventQueueCapacity);
    // The engine runs at 44.1 kHz until the host sets its rate; the rack's
    // buffers must exist before the first block.
    effects.prepareEffects (44100.0);
    effects.storeTempo (tempoBpm, timeSigDenominator);

    settings = makeDefaultSettings();
    setDefaultSettings();

    std::fill (std::begin (noteVelocities), std::end (noteVelocities), static_cast<uint8_t> (127));
    std::fill (std::begin (noteOnTimes), std::end (noteOnTimes), 0.0);
    std::fill (std::begin (controllerValues), std::end (controllerValues), static_cast<uint8_t> (0));

    buildVoicePool();
    clearInstrument();
    activateGroup (createGroup ("Default Group"));
    setCurrentGroupIndex (0);

    setDefaultSettings();
    updateMasterParameters();

    registerThreadClient (this);
    startStreamingThread();
}

MInstrument::~MInstrument()
{
    disabled.store (true, std::memory_order_release);
    unregisterThreadClient (this);
    stopStreamingThread();
    clearInstrument();
    destroyVoicePool();
}

void MInstrument::setDefaultSettings()
{
    applyDefaultSoundSettings (settings);
    name = "Untitled";
    vendor = "Quillfern";
    image.clear();
    layoutXml = defaultPlayerLayout;
}

// ---- Groups.

MGroup* MInstrument::createGroup (const std::string& groupName)
{
    auto* group = new MGroup (this);
    group->name = groupName;
    {
        qtx::platform::ScopedLock lock (groupListLock);
        groups.push_back (group);
        // The active list never outgrows the group list, so activating
        // (also on the audio thread) never allocates.
        activeGroups.reserve (groups.size());
        currentGroup.store (groups.back(), std::memory_order_release);
    }
    return group;
}

bool MInstrument::activateGroupLocked (MGroup* group) noexcept
{
    if (group == nullptr || std::find (activeGroups.begin(), activeGroups.end(), group) != activeGroups.end())
        return false;
    if (activeGroups.size() == activeGroups.capacity())
        return false;   // not a group of this engine
    activeGroups.push_back (group);
    qtx::storeShared (group->settings.active, int32_t { 1 });
    return true;
}

bool MInstrument::deactivateGroupLocked (MGroup* group) noexcept
{
    auto it = std::find (activeGroups.begin(), activeGroups.end(), group);
    if (group == nullptr || it == activeGroups.end())
        return false;
    activeGroups.erase (it);
    qtx::storeShared (group->settings.active, int32_t { 0 });
    return true;
}

void MInstrument::deactivateAllGroupsLocked() noexcept
{
    for (MGroup* group : activeGroups)
        qtx::storeShared (group->settings.active, int32_t { 0 });
    activeGroups.clear();
}

void MInstrument::notifyActiveGroupsChanged (int changes)
{
    if (delegate == nullptr)
        return;
    for (int i = 0; i < changes; ++i)
        delegate->activeGroupsChanged();
}

void MInstrument::activateGroup (MGroup* group)
{
    bool changed;
    {
        qtx::platform::ScopedLock lock (groupListLock);
        changed = activateGroupLocked (group);
    }
    notifyActiveGroupsChanged (changed ? 1 : 0);
}

void MInstrument::deactivateGroup (MGroup* group)
{
    bool changed;
    {
        qtx::platform::ScopedLock lock (groupListLock);
        changed = deactivateGroupLocked (group);
    }
    notifyActiveGroupsChanged (changed ? 1 : 0);
}

void MInstrument::deactivateAllGroups()
{
    qtx::platform::ScopedLock lock (groupListLock);
    deactivateAllGroupsLocked();
}

bool MInstrument::isGroupActive (const MGroup* group) const
{
    qtx::platform::ScopedLock lock (groupListLock);
    return std::find (activeGroups.begin(), activeGroups.end(), group) != activeGroups.end();
}

std::vector<MGroup*> MInstrument::getActiveGroups() const
{
    qtx::platform::ScopedLock lock (groupListLock);
    return activeGroups;
}

int MInstrument::getGroupCount() const
{
    qtx::platform::ScopedLock lock (groupListLock);
    return static_cast<int> (groups.size());
}

MGroup* MInstrument::getGroup (int index) const
{
    qtx::platform::ScopedLock lock (groupListLock);
    return index >= 0 && index < static_cast<int> (groups.size()) ? groups[static_cast<size_t> (index)] : nullptr;
}

void MInstrument::setCurrentGroupIndex (int index)
{
    qtx::platform::ScopedLock lock (groupListLock);
    currentGroup.store (index >= 0 && index < static_cast<int> (groups.size()) ? groups[static_cast<size_t> (index)] : nullptr,
                        std::memory_order_release);
}

int MInstrument::getCurrentGroupIndex() const
{
    qtx::platform::ScopedLock lock (groupListLock);
    auto it = std::find (groups.begin(), groups.end(), currentGroup.load (std::memory_order_acquire));
    return it == groups.end() ? -1 : static_cast<int> (it - groups.begin());
}

void MInstrument::clearInstrument()
{
    ScopedStructureLock structure (*this);
    std::vector<MGroup*> old;
    {
        qtx::platform::ScopedLock lock (groupListLock);
        currentGroup.store (nullptr, std::memory_order_release);
        activeGroups.clear();
        old.swap (groups);
    }
    // Rendering and the streaming pass stay out until every zone is gone.
    for (MGroup* group : old)
    {
        group->clearZones();
        delete group;
    }
    image.clear();
}

// ---- Voice pool.

void MInstrument::applyPendingSettings()
{
    // Voices read these fields when notes start.
    ScopedStructureLock structure (*this);
    settings.streamBufferFrames = std::clamp (settings.pendingStreamBufferFrames, kMinStreamBufferFrames, kMaxStreamBufferFrames);
    settings.sixteenBitSamples = settings.pendingSixteenBitSamples;
    settings.diskStreaming = settings.pendingDiskStreaming;
    settings.voiceCount = std::clamp (settings.pendingVoiceCount, kMinVoiceCount, kMaxVoiceCount);
}

void MInstrument::buildVoicePool()
{
    ScopedStructureLock structure (*this);
    destroyVoicePool();
    // Files and host states set these; the pool must hold at least one voice
    // and a bounded amount of memory.
    settings.voiceCount = std::clamp (settings.voiceCount, kMinVoiceCount, kMaxVoiceCount);
    settings.streamBufferFrames = std::clamp (settings.streamBufferFrames, kMinStreamBufferFrames, kMaxStreamBufferFrames);
    streamHalfFrames.store (halfFramesFor (settings.streamBufferFrames), std::memory_order_release);
    poolStreams = settings.diskStreaming != 0;
    voices.reserve (static_cast<size_t> (settings.voiceCount));
    for (int i = 0; i < settings.voiceCount; ++i)
    {
        if (poolStreams)
        {
            auto* voice = new MDSVoice (this, getStreamHalfFrames(), settings.sixteenBitSamples != 0);
            voices.push_back (voice);
            streamingVoices.push_back (voice);
        }
        else
        {
            voices.push_back (new MVoice (this));
        }
    }
}

void MInstrument::destroyVoicePool()
{
    ScopedStructureLock structure (*this);
    for (MVoice* voice : voices)
        voice->silence();
    for (MVoice* voice : voices)
        delete voice;
    voices.clear();
    streamingVoices.clear();
    poolStreams = false;
}

MVoice* MInstrument::getVoice (int index) const noexcept
{
    return index >= 0 && index < getVoiceCount() ? voices[static_cast<size_t> (index)] : nullptr;
}

void MInstrument::releaseVoicesLocked (bool onlySustained, bool fast) noexcept
{
    for (MVoice* voice : voices)
    {
        if (! voice->isActive() || (onlySustained && ! voice->isSustained()))
            continue;
        if (fast)
            voice->fastRelease();
        else
            voice->release();
    }
}

void MInstrument::releaseVoices (bool onlySustained, bool fast)
{
    if (isDisabled())
        return;
    // Waits for a block in progress when called from another thread.
    std::lock_guard<std::recursive_mutex> lock (renderLock);
    releaseVoicesLocked (onlySustained, fast);
}

void MInstrument::silenceAllVoices()
{
    ScopedStructureLock structure (*this);
    for (MVoice* voice : voices)
        voice->silence();
}

// ---- Streaming.

void MInstrument::threadCallback()
{
    if (isDisabled())
        return;
    std::lock_guard<std::recursive_mutex> lock (streamLock);
    if (! poolStreams)
        return;
    for (MDSVoice* voice : streamingVoices)
        voice->serviceRefill();
}
