#include "engine/MInstrument.h"

#include "engine/MGroup.h"
#include "engine/MTables.h"
#include "engine/voice/MDSVoice.h"
#include "engine/voice/MVoice.h"
#include "engine/voice/MZone.h"
#include "resources/engine/DefaultPlayerLayout.h"

#include <algorithm>
#include <cstring>
#include <thread>

MInstrument::ScopedStructureLock::ScopedStructureLock (MInstrument& e) : engine (e)
{
    engine.structureLock.lock();
    engine.structureHolders.fetch_add (1, std::memory_order_seq_cst);
    // A block already under way ends first; later ones stay silent.
    while (engine.rendering.load (std::memory_order_seq_cst))
        std::this_thread::yield();
}

MInstrument::ScopedStructureLock::~ScopedStructureLock()
{
    engine.voiceScanNeeded.store (true, std::memory_order_seq_cst);
    engine.structureHolders.fetch_sub (1, std::memory_order_seq_cst);
    engine.structureLock.unlock();
}

MInstrument::ScopedWriterLocks::ScopedWriterLocks (MInstrument& e) : engine (e)
{
    // The order the writers nest them in.
    engine.serviceLock.lock();
    engine.coefficientLock.lock();
    engine.groupListLock.lock();
    engine.stageLock.lock();
    engine.identityLock.lock();
}

MInstrument::ScopedWriterLocks::~ScopedWriterLocks()
{
    engine.identityLock.unlock();
    engine.stageLock.unlock();
    engine.groupListLock.unlock();
    engine.coefficientLock.unlock();
    engine.serviceLock.unlock();
}

MInstrument::MInstrument()
{
    blockEvents.reserve (static_cast<size_t> (kEventQueueCapacity));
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
    publishIdentity();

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

void MInstrument::setDelegate (QTXDelegate* newDelegate)
{
    delegate.store (newDelegate, std::memory_order_release);
    // A service pass in progress may still hold the previous delegate.
    std::lock_guard<std::mutex> wait (serviceLock);
}

// ---- Identity.

std::shared_ptr<const MInstrumentIdentity> MInstrument::getIdentity() const
{
    std::lock_guard<std::mutex> lock (identityLock);
    return identity;
}

void MInstrument::publishIdentity()
{
    auto copy = std::make_shared<MInstrumentIdentity>();
    copy->name = name;
    copy->vendor = vendor;
    copy->image = image;
    copy->layoutXml = layoutXml;
    {
        qtx::platform::ScopedLock lock (groupListLock);
        const int count = groups.size();
        copy->groupNames.reserve (static_cast<size_t> (count));
        for (int i = 0; i < count; ++i)
            copy->groupNames.push_back (groups.get (i)->name);
    }
    std::shared_ptr<const MInstrumentIdentity> published = std::move (copy);
    std::lock_guard<std::mutex> lock (identityLock);
    identity.swap (published);
    // The previous copy goes when its last reader lets it go (here, after the unlock).
}

// ---- Groups.

MGroup* MInstrument::createGroup (const std::string& groupName)
{
    auto* group = new MGroup (this);
    group->name = groupName;
    // Rendering stays out: the audio thread's active list grows with the
    // group list, so that activating (also on the audio thread) never allocates.
    ScopedStructureLock structure (*this);
    qtx::platform::ScopedLock lock (groupListLock);
    activeGroups.reserve (static_cast<size_t> (groups.size()) + 1);
    if (! groups.append (group))
    {
        delete group;
        return nullptr;
    }
    currentGroup.store (group, std::memory_order_release);
    return group;
}

bool MInstrument::changeActivation (MGroup* group, bool active) noexcept
{
    if (group == nullptr || group->owner != this)
        return false;
    bool changed;
    if (active)
    {
        uint64_t expected = 0;
        changed = group->activation.load (std::memory_order_acquire) == 0
                  && group->activation.compare_exchange_strong (
                      expected, activationCounter.fetch_add (1, std::memory_order_relaxed) + 1, std::memory_order_acq_rel);
    }
    else
    {
        changed = group->activation.load (std::memory_order_acquire) != 0
                  && group->activation.exchange (0, std::memory_order_acq_rel) != 0;
    }
    if (! changed)
        return false;
    // The record mirrors the order number; a change racing with this one
    // makes one of the two write the mirror again.
    for (;;)
    {
        const bool on = group->activation.load (std::memory_order_acquire) != 0;
        qtx::storeShared (group->settings.active, int32_t { on ? 1 : 0 });
        if ((group->activation.load (std::memory_order_acquire) != 0) == on)
            break;
    }
    activeVersion.fetch_add (1, std::memory_order_acq_rel);
    return true;
}

void MInstrument::deactivateAllGroupsOnce() noexcept
{
    const int count = groups.size();
    for (int i = 0; i < count; ++i)
        changeActivation (groups.get (i), false);
}

void MInstrument::notifyActiveGroupsChanged (int changes) noexcept
{
    QTXDelegate* listener = getDelegate();
    if (listener == nullptr)
        return;
    for (int i = 0; i < changes; ++i)
        listener->activeGroupsChanged();
}

void MInstrument::activateGroup (MGroup* group)
{
    notifyActiveGroupsChanged (changeActivation (group, true) ? 1 : 0);
}

void MInstrument::deactivateGroup (MGroup* group)
{
    notifyActiveGroupsChanged (changeActivation (group, false) ? 1 : 0);
}

void MInstrument::deactivateAllGroups() noexcept
{
    deactivateAllGroupsOnce();
}

bool MInstrument::isGroupActive (const MGroup* group) const noexcept
{
    return group != nullptr && group->owner == this && group->activation.load (std::memory_order_acquire) != 0;
}

std::vector<MGroup*> MInstrument::getActiveGroups() const
{
    std::vector<ActiveEntry> entries;
    // Clearing empties the list under this lock before it deletes the groups.
    qtx::platform::ScopedLock lock (groupListLock);
    const int count = groups.size();
    entries.reserve (static_cast<size_t> (count));
    for (int i = 0; i < count; ++i)
        if (MGroup* group = groups.get (i))
            if (const uint64_t order = group->activation.load (std::memory_order_acquire); order != 0)
                entries.push_back ({ order, group });
    std::sort (entries.begin(), entries.end(), [] (const ActiveEntry& a, const ActiveEntry& b) { return a.order < b.order; });
    std::vector<MGroup*> list;
    list.reserve (entries.size());
    for (const auto& entry : entries)
        list.push_back (entry.group);
    return list;
}

void MInstrument::refreshActiveList() noexcept
{
    const uint32_t version = activeVersion.load (std::memory_order_acquire);
    if (version == builtActiveVersion)
        return;
    builtActiveVersion = version;
    // The order numbers are read once each, so the sort sees fixed keys; a
    // change meanwhile moves the version again and the next event rebuilds.
    activeGroups.clear();
    const int count = groups.size();
    for (int i = 0; i < count && activeGroups.size() < activeGroups.capacity(); ++i)
        if (MGroup* group = groups.get (i))
            if (const uint64_t order = group->activation.load (std::memory_order_acquire); order != 0)
                activeGroups.push_back ({ order, group });
    std::sort (activeGroups.begin(), activeGroups.end(), [] (const ActiveEntry& a, const ActiveEntry& b) { return a.order < b.order; });
}

void MInstrument::setCurrentGroupIndex (int index) noexcept
{
    currentGroup.store (groups.get (index), std::memory_order_release);
}

int MInstrument::getCurrentGroupIndex() const noexcept
{
    const MGroup* current = currentGroup.load (std::memory_order_acquire);
    if (current == nullptr)
        return -1;
    const int count = groups.size();
    for (int i = 0; i < count; ++i)
        if (groups.get (i) == current)
            return i;
    return -1;
}

void MInstrument::clearInstrument()
{
    {
        ScopedStructureLock structure (*this);
        std::vector<MGroup*> old;
        {
            qtx::platform::ScopedLock lock (groupListLock);
            currentGroup.store (nullptr, std::memory_order_release);
            const int count = groups.size();
            old.reserve (static_cast<size_t> (count));
            for (int i = 0; i < count; ++i)
                old.push_back (groups.get (i));
            groups.clear();
            // The groups' active fields are left as they are.
            activeGroups.clear();
            activeVersion.fetch_add (1, std::memory_order_acq_rel);
        }
        // Rendering and the streaming pass stay out until every zone is gone.
        for (MGroup* group : old)
        {
            group->clearZones();
            delete group;
        }
        image.clear();
    }
    if (! isDisabled())
        publishIdentity();
}

// ---- Voice pool.

void MInstrument::applyPendingSettings()
{
    // Voices read these fields when notes start.
    ScopedStructureLock structure (*this);
    qtx::storeShared (settings.streamBufferFrames,
                      std::clamp (qtx::loadShared (settings.pendingStreamBufferFrames), kMinStreamBufferFrames, kMaxStreamBufferFrames));
    qtx::storeShared (settings.sixteenBitSamples, qtx::loadShared (settings.pendingSixteenBitSamples));
    qtx::storeShared (settings.diskStreaming, qtx::loadShared (settings.pendingDiskStreaming));
    qtx::storeShared (settings.voiceCount, std::clamp (qtx::loadShared (settings.pendingVoiceCount), kMinVoiceCount, kMaxVoiceCount));
}

void MInstrument::buildVoicePool()
{
    ScopedStructureLock structure (*this);
    destroyVoicePool();
    // Files and host states set these; the pool must hold at least one voice
    // and a bounded amount of memory.
    qtx::storeShared (settings.voiceCount, std::clamp (qtx::loadShared (settings.voiceCount), kMinVoiceCount, kMaxVoiceCount));
    qtx::storeShared (settings.streamBufferFrames,
                      std::clamp (qtx::loadShared (settings.streamBufferFrames), kMinStreamBufferFrames, kMaxStreamBufferFrames));
    streamHalfFrames.store (halfFramesFor (settings.streamBufferFrames), std::memory_order_release);
    poolStreams = settings.diskStreaming != 0;
    voices.reserve (static_cast<size_t> (settings.voiceCount));
    soundingVoices.reserve (static_cast<size_t> (settings.voiceCount));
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
    soundingVoices.clear();
    poolStreams = false;
}

MVoice* MInstrument::getVoice (int index) const noexcept
{
    voiceScanNeeded.store (true, std::memory_order_relaxed);
    return index >= 0 && index < getVoiceCount() ? voices[static_cast<size_t> (index)] : nullptr;
}

void MInstrument::releaseVoicesNow (bool onlySustained, bool fast) noexcept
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

namespace
{
    // Voice-release requests, one bit per kind.
    constexpr uint32_t kReleaseSustained = 1, kFastReleaseSustained = 2, kReleaseAll = 4, kFastReleaseAll = 8;
} // namespace

void MInstrument::releaseVoices (bool onlySustained, bool fast) noexcept
{
    if (isDisabled())
        return;
    const uint32_t kind = onlySustained ? (fast ? kFastReleaseSustained : kReleaseSustained)
                                        : (fast ? kFastReleaseAll : kReleaseAll);
    pendingReleases.fetch_or (kind, std::memory_order_acq_rel);
}

void MInstrument::applyReleaseRequests() noexcept
{
    if (pendingReleases.load (std::memory_order_relaxed) == 0)
        return;
    const uint32_t requests = pendingReleases.exchange (0, std::memory_order_acq_rel);
    if (requests == 0 || isDisabled())
        return;
    // A fast release overrides a plain one, so the plain passes go first.
    if ((requests & kReleaseAll) != 0)
        releaseVoicesNow (false, false);
    else if ((requests & kReleaseSustained) != 0)
        releaseVoicesNow (true, false);
    if ((requests & kFastReleaseAll) != 0)
        releaseVoicesNow (false, true);
    else if ((requests & kFastReleaseSustained) != 0)
        releaseVoicesNow (true, true);
}

void MInstrument::silenceAllVoices()
{
    ScopedStructureLock structure (*this);
    for (MVoice* voice : voices)
        voice->silence();
}

// ---- Background work.

void MInstrument::noteZoneUpdateRequest() noexcept
{
    // One wake-up per batch of requests: the worker clears the flag before
    // it reads the fields, so it sees every value stored before the flag.
    if (! zoneUpdateRequested.exchange (true, std::memory_order_acq_rel))
        signalStreamingThread();
}

void MInstrument::servePendingRequestsOffline() noexcept
{
    // An offline render has no deadline but must come out the same every
    // time: each recompute lands at the sample of its event, whatever the
    // worker or the streaming pass is doing. Rendering keeps loads out, so
    // the groups and zones stay without the structure lock; the worker's
    // pass holds the coefficient lock only while it computes.
    {
        std::lock_guard<std::mutex> serving (coefficientLock);
        const int count = groups.size();
        for (int i = 0; i < count; ++i)
            if (MGroup* group = groups.get (i); group != nullptr && group->takeZoneUpdateRequest())
                group->updateZoneCoefficients();
    }
    // The worker still stages its copy and tells the delegate; the copy is
    // then no newer than this one and is dropped.
    if (masterRequests.load (std::memory_order_acquire) != appliedRequest)
        applyMasterNow();
}

bool MInstrument::servePendingRequests (bool mayWait)
{
    bool served = true;
    if (zoneUpdateRequested.exchange (false, std::memory_order_acq_rel))
    {
        // Keeps loads from deleting the groups and zones while they are recomputed.
        std::unique_lock<std::recursive_mutex> structure (structureLock, std::defer_lock);
        if (mayWait)
            structure.lock();
        else if (! structure.try_lock())
            served = false;
        if (served)
        {
            std::lock_guard<std::mutex> serving (coefficientLock);
            const int count = groups.size();
            for (int i = 0; i < count; ++i)
                if (MGroup* group = groups.get (i); group != nullptr && group->takeZoneUpdateRequest())
                    group->updateZoneCoefficients();
        }
        else
        {
            // The groups keep their own marks; the next pass serves them.
            zoneUpdateRequested.store (true, std::memory_order_release);
        }
    }
    if (masterUpdateRequested.exchange (false, std::memory_order_acq_rel))
    {
        // The number first: the settings read after it are at least that new.
        const uint64_t request = masterRequests.load (std::memory_order_acquire);
        stageMasterParameters (qtx::loadSharedRecord (settings), request);
        if (QTXDelegate* listener = getDelegate())
            listener->parametersChanged();
    }
    return served;
}

bool MInstrument::designMaster (const MSettings& current, MLFO& designedLfo, MBiquadSection* filter) const noexcept
{
    designedLfo.setRate (current.lfoRateHz);
    designedLfo.buildWaveTable (current.lfoShape);
    if (current.filterType <= 0)
        return false;
    float cutoff = 20.0f + 19980.0f * current.filterCutoff;
    if (! (cutoff >= 20.0f))
        cutoff = 20.0f;
    cutoff = std::min (cutoff, 20000.0f);
    // Above Nyquist a section is unstable (20 kHz at 32 kHz or below).
    const double frequency = std::min (static_cast<double> (static_cast<int> (cutoff)), 0.45 * static_cast<double> (getSampleRate()));
    for (int c = 0; c < 2; ++c)
        designBiquad (filter[c], current.filterType - 1, frequency, getSampleRate(), 1.0, 0.0);
    return true;
}

void MInstrument::adoptMaster (const MLFO& designedLfo, const MBiquadSection* filter, bool filterOn,
                               const MSettings& current) noexcept
{
    lfo.increment = designedLfo.increment;
    std::memcpy (lfo.table, designedLfo.table, sizeof (lfo.table));
    if (filterOn)
    {
        // Coefficients only: the filter keeps its state.
        for (int c = 0; c < 2; ++c)
        {
            masterFilter[c].b0 = filter[c].b0;
            masterFilter[c].b1 = filter[c].b1;
            masterFilter[c].b2 = filter[c].b2;
            masterFilter[c].a1 = filter[c].a1;
            masterFilter[c].a2 = filter[c].a2;
        }
    }
    effects.setEffectParameters (current);
}

void MInstrument::applyMasterNow() noexcept
{
    const uint64_t request = masterRequests.load (std::memory_order_acquire);
    const MSettings current = qtx::loadSharedRecord (settings);
    // On the stack: the engine's own LFO keeps its phase, and nothing
    // allocates. A shape it does not know keeps the table in use.
    MLFO designedLfo;
    designedLfo.setSampleRate (lfo.sampleRate);
    std::memcpy (designedLfo.table, lfo.table, sizeof (lfo.table));
    MBiquadSection filter[2] {};
    const bool filterOn = designMaster (current, designedLfo, filter);
    adoptMaster (designedLfo, filter, filterOn, current);
    appliedRequest = request;
}

void MInstrument::settleBeforeFirstNote() noexcept
{
    settleBeforeNote.store (false, std::memory_order_relaxed);
    for (MVoice* voice : voices)
        if (voice->isActive())
            return;
    // A state applied after the load may still glide: the note starts where
    // the glides would end. (The framework's reverb smooths on its own.)
    if (masterRequests.load (std::memory_order_acquire) != appliedRequest)
        applyMasterNow();
    effects.settleRamps();
    masterGain = masterGainTarget.load (std::memory_order_relaxed);
}

void MInstrument::settleAfterLoad()
{
    {
        // Rendering stays out while its values are set.
        ScopedStructureLock structure (*this);
        bool sounding = false;
        for (MVoice* voice : voices)
            sounding = sounding || voice->isActive();
        if (! sounding)
        {
            // Nothing to glide from: the instrument starts at its own levels.
            applyMasterNow();
            effects.settleRamps();
            effects.settleReverb();
            masterGain = masterGainTarget.load (std::memory_order_relaxed);
        }
    }
    settleBeforeNote.store (true, std::memory_order_release);
}

void MInstrument::threadCallback()
{
    if (isDisabled())
        return;
    // The thread serves every engine of the process: a lock of this one
    // that is taken (a load, a pool rebuild, a recompute asked for on
    // another thread) sends it on to the others and back here at its next
    // look, which comes on its own while anything is owed.
    bool done;
    {
        std::unique_lock<std::mutex> service (serviceLock, std::try_to_lock);
        done = service.owns_lock() && servePendingRequests (false);
    }
    std::unique_lock<std::recursive_mutex> structure (structureLock, std::try_to_lock);
    if (structure.owns_lock())
    {
        if (poolStreams)
            for (MDSVoice* voice : streamingVoices)
                voice->serviceRefill();
    }
    else
    {
        done = false;
    }
    if (! done)
        signalStreamingThreadSoon();
}
