#include "engine/MGroup.h"
#include "processor/CQTV.h"

#include <cstring>

namespace
{
constexpr size_t kPathBufferSize = 4096;
constexpr size_t kSettingsSize = sizeof (MSettings);
constexpr size_t kGroupSize = sizeof (MGroupSettings);
constexpr size_t kBlockHeader = kSettingsSize + 8;

// The UTF-8 path cut before the first character that does not fit whole in
// 4095 bytes.
std::string pathForChunk (const juce::String& path)
{
    std::string utf8 = path.toStdString();
    if (utf8.size() <= kPathBufferSize - 1)
        return utf8;
    size_t cut = kPathBufferSize - 1;
    while (cut > 0 && (static_cast<unsigned char> (utf8[cut]) & 0xC0) == 0x80)
        --cut;
    utf8.resize (cut);
    return utf8;
}

int32_t readInt32 (const uint8_t* p)
{
    int32_t v;
    std::memcpy (&v, p, 4);
    return v;
}
} // namespace

void CQTV::getStateInformation (juce::MemoryBlock& destData)
{
    destData.reset();
    {
        // Until a restored instrument has loaded, the host gets back exactly
        // what it restored: saving now must not pair the previous
        // instrument's path with the engine's settings.
        const juce::ScopedLock lock (pathLock);
        if (! restoredChunk.isEmpty())
        {
            destData = restoredChunk;
            return;
        }
    }
    // While a load replaces the groups, the host gets the state taken as that
    // load began rather than a wait on the loader (which may itself wait for
    // this thread).
    for (;;)
    {
        const juce::ScopedTryLock writes (engineWriteLock);
        if (writes.isLocked())
            return writeStateChunk (destData);
        if (loadRunning.load (std::memory_order_acquire))
        {
            const juce::ScopedLock lock (pathLock);
            destData = lastSavedState;
            return;
        }
        // Held briefly (a state being applied, a parameter write): wait it out.
        juce::Thread::yield();
    }
}

void CQTV::writeStateChunk (juce::MemoryBlock& destData)
{
    juce::String currentPath;
    {
        const juce::ScopedLock lock (pathLock);
        currentPath = currentInstrumentPath;
    }
    const auto path = currentPath.isEmpty() ? juce::String() : juce::File (currentPath).getFullPathName();
    const auto text = pathForChunk (path);
    destData.append (text.data(), text.size());
    const char nul = 0;
    destData.append (&nul, 1);
    destData.append (&engine.settings, kSettingsSize);
    const int32_t count = engine.getGroupCount();
    const int32_t current = engine.getCurrentGroupIndex();
    destData.append (&count, 4);
    destData.append (&current, 4);
    for (int i = 0; i < count; ++i)
        destData.append (&engine.getGroup (i)->settings, kGroupSize);
}

void CQTV::setStateInformation (const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes <= 0)
        return;
    const auto* bytes = static_cast<const uint8_t*> (data);
    const auto* nulAt = static_cast<const uint8_t*> (std::memchr (bytes, 0, (size_t) sizeInBytes));
    if (nulAt == nullptr)
        return; // no complete path: not a chunk of ours
    const auto path = juce::String::fromUTF8 (reinterpret_cast<const char*> (bytes), (int) (nulAt - bytes));
    if (path.isEmpty())
        return;
    const auto restStart = (size_t) (nulAt - bytes) + 1;
    juce::MemoryBlock rest (bytes + restStart, (size_t) sizeInBytes - restStart);

    juce::String latest;
    {
        const juce::ScopedLock lock (pathLock);
        latest = loadingInstrumentPath;
        if (path != latest)
            restoredChunk = juce::MemoryBlock (data, (size_t) sizeInBytes);
    }
    // The path comes from outside: only an existing file is ever opened.
    if (path != latest && ! (juce::File::isAbsolutePath (path) && juce::File (path).existsAsFile()))
        return;
    loadInstrument (-1, path, rest, true);
}

void CQTV::applyState (juce::MemoryBlock state)
{
    if (state.isEmpty())
        return;
    // A block too short for the settings is not ours to apply.
    if (state.getSize() < kBlockHeader)
        return;
    const auto* block = static_cast<const uint8_t*> (state.getData());

    MSettings stored;
    std::memcpy (&stored, block, kSettingsSize);

    const juce::ScopedLock writes (engineWriteLock);
    auto& s = engine.settings;
    s.interpolation = stored.interpolation;
    s.velocityCurve = stored.velocityCurve;
    s.voiceMode = stored.voiceMode;
    s.glideTimeMs = stored.glideTimeMs;
    s.gainDb = stored.gainDb;
    s.pan = stored.pan;
    s.lfoShape = stored.lfoShape;
    s.lfoTarget = stored.lfoTarget;
    s.lfoAmountSource = stored.lfoAmountSource;
    s.lfoRateHz = stored.lfoRateHz;
    s.lfoDepth = stored.lfoDepth;
    s.velocityFloorDb = stored.velocityFloorDb;
    s.velocityCeilingDb = stored.velocityCeilingDb;
    s.filterType = stored.filterType;
    s.filterCutoff = stored.filterCutoff;
    constexpr size_t effectsStart = offsetof (MSettings, distortionEnabled);
    constexpr size_t effectsEnd = offsetof (MSettings, reserved192);
    std::memcpy (reinterpret_cast<uint8_t*> (&s) + effectsStart, block + effectsStart, effectsEnd - effectsStart);
    engine.updateMasterParameters();

    const int32_t count = readInt32 (block + kSettingsSize);
    const int32_t current = readInt32 (block + kSettingsSize + 4);
    if (count != engine.getGroupCount() || count < 0)
        return;
    if (state.getSize() < kBlockHeader + kGroupSize * (size_t) count)
        return;

    engine.deactivateAllGroups();
    for (int i = 0; i < count; ++i)
    {
        auto* group = engine.getGroup (i);
        std::memcpy (&group->settings, block + kBlockHeader + kGroupSize * (size_t) i, kGroupSize);
        group->updateZoneCoefficients();
        if (group->settings.active != 0)
            engine.activateGroup (group);
    }
    engine.setCurrentGroupIndex (current >= 0 && current < count ? current : -1);
}
