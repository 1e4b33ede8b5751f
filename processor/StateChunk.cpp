/*
 * Serialises and restores the host state chunk. write appends the cut path, its NUL, the settings
 * record, the group count, the current index and each group record. findBlock and split locate the
 * block behind the first NUL. apply copies a block back into the engine field by field and
 * recomputes, taking the group records only when their count and length check out.
 */
#include "processor/StateChunk.h"

#include "engine/MGroup.h"
#include "engine/SharedField.h"

#include <cstring>

namespace
{
// Copies four bytes so the pointer need not be aligned; the value is read in the machine's byte
// order.
int32_t readInt32 (const uint8_t* p)
{
    int32_t v;
    std::memcpy (&v, p, 4);
    return v;
}

void append (std::vector<uint8_t>& out, const void* data, size_t size)
{
    const auto* bytes = static_cast<const uint8_t*> (data);
    out.insert (out.end(), bytes, bytes + size);
}
} // namespace

std::string StateChunk::pathForChunk (const std::string& utf8)
{
    if (utf8.size() <= kPathBufferSize - 1)
        return utf8;
    size_t cut = kPathBufferSize - 1;
    // Steps back over UTF-8 continuation bytes (10xxxxxx) at the cut: with a three-byte character
    // at bytes 4094..4096, byte 4095 is a continuation byte, so cut becomes 4094 and the character
    // is dropped whole.
    while (cut > 0 && (static_cast<unsigned char> (utf8[cut]) & 0xC0) == 0x80)
        --cut;
    return utf8.substr (0, cut);
}

void StateChunk::write (const std::string& pathUtf8, const MInstrument& engine, std::vector<uint8_t>& out)
{
    const auto text = pathForChunk (pathUtf8);
    append (out, text.data(), text.size());
    out.push_back (0);
    const MSettings settings = qtx::loadSharedRecord (engine.settings);
    append (out, &settings, kSettingsSize);
    const int32_t count = engine.getGroupCount();
    const int32_t current = engine.getCurrentGroupIndex();
    // The count and the current index follow the settings, making up the kBlockHeader bytes that
    // apply expects.
    append (out, &count, 4);
    append (out, &current, 4);
    for (int i = 0; i < count; ++i)
    {
        const MGroupSettings group = qtx::loadSharedRecord (engine.getGroup (i)->settings);
        append (out, &group, kGroupSize);
    }
}

bool StateChunk::findBlock (const uint8_t* data, size_t size, size_t& blockStart) noexcept
{
    blockStart = 0;
    if (data == nullptr || size == 0)
        return false;
    const auto* nulAt = static_cast<const uint8_t*> (std::memchr (data, 0, size));
    if (nulAt == nullptr)
        return false;
    // One past the NUL: for "a/b" with its NUL at 3, the block starts at 4; a NUL as the last byte
    // gives an empty block.
    blockStart = static_cast<size_t> (nulAt - data) + 1;
    return true;
}

bool StateChunk::split (const uint8_t* data, size_t size, std::string& path, const uint8_t*& block, size_t& blockSize)
{
    path.clear();
    block = nullptr;
    blockSize = 0;
    size_t blockStart = 0;
    if (! findBlock (data, size, blockStart))
        return false;
    path.assign (reinterpret_cast<const char*> (data), blockStart - 1);
    block = data + blockStart;
    blockSize = size - blockStart;
    return true;
}

StateChunk::Applied StateChunk::apply (MInstrument& engine, const uint8_t* block, size_t size)
{
    // A block too short for the settings is not ours to apply.
    if (block == nullptr || size < kBlockHeader)
        return Applied::nothing;

    MSettings stored;
    std::memcpy (&stored, block, kSettingsSize);

    auto& s = engine.settings;
    qtx::storeShared (s.interpolation, stored.interpolation);
    qtx::storeShared (s.velocityCurve, stored.velocityCurve);
    qtx::storeShared (s.voiceMode, stored.voiceMode);
    qtx::storeShared (s.glideTimeMs, stored.glideTimeMs);
    qtx::storeShared (s.gainDb, stored.gainDb);
    qtx::storeShared (s.pan, stored.pan);
    qtx::storeShared (s.lfoShape, stored.lfoShape);
    qtx::storeShared (s.lfoTarget, stored.lfoTarget);
    qtx::storeShared (s.lfoAmountSource, stored.lfoAmountSource);
    qtx::storeShared (s.lfoRateHz, stored.lfoRateHz);
    qtx::storeShared (s.lfoDepth, stored.lfoDepth);
    qtx::storeShared (s.velocityFloorDb, stored.velocityFloorDb);
    qtx::storeShared (s.velocityCeilingDb, stored.velocityCeilingDb);
    qtx::storeShared (s.filterType, stored.filterType);
    qtx::storeShared (s.filterCutoff, stored.filterCutoff);
    // Everything from distortionEnabled up to reserved192 is copied as one byte range; fields
    // outside the named stores and this range keep the engine's values.
    constexpr size_t effectsStart = offsetof (MSettings, distortionEnabled);
    constexpr size_t effectsEnd = offsetof (MSettings, reserved192);
    qtx::storeSharedBytes (reinterpret_cast<uint8_t*> (&s) + effectsStart, block + effectsStart, effectsEnd - effectsStart);
    // Runs before the group checks, so a settingsOnly result still has its settings recomputed.
    engine.updateMasterParameters();

    const int32_t count = readInt32 (block + kSettingsSize);
    const int32_t current = readInt32 (block + kSettingsSize + 4);
    // A chunk with another group count leaves every group, the active set and the current index as
    // they were.
    if (count < 0 || count != engine.getGroupCount())
        return Applied::settingsOnly;
    // Compared by division, so a huge count cannot wrap the product.
    if ((size - kBlockHeader) / kGroupSize < static_cast<size_t> (count))
        return Applied::settingsOnly;

    // All groups go inactive first; only records whose active field is nonzero are activated again
    // below.
    engine.deactivateAllGroups();
    for (int i = 0; i < count; ++i)
    {
        auto* group = engine.getGroup (i);
        if (group == nullptr)
            break;
        qtx::storeSharedBytes (&group->settings, block + kBlockHeader + kGroupSize * static_cast<size_t> (i), kGroupSize);
        group->updateZoneCoefficients();
        if (qtx::loadShared (group->settings.active) != 0)
            engine.activateGroup (group);
    }
    // An index outside 0..count-1, for example 5 with three groups, becomes -1.
    engine.setCurrentGroupIndex (current >= 0 && current < count ? current : -1);
    return Applied::settingsAndGroups;
}
