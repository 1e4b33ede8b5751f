#pragma once
// The host state chunk: the instrument path as UTF-8 with its NUL, the
// settings block, the group count, the current group index and one record per
// group, little-endian. Reading and applying it needs no framework, so the
// fuzz target drives the same code the processor runs.

#include "engine/MInstrument.h"
#include "engine/MRecords.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct StateChunk
{
    /** The path is written through a buffer of this size, its NUL included. */
    static constexpr size_t kPathBufferSize = 4096;
    static constexpr size_t kSettingsSize = sizeof (MSettings);
    static constexpr size_t kGroupSize = sizeof (MGroupSettings);
    /** Settings, group count and current group index. */
    static constexpr size_t kBlockHeader = kSettingsSize + 8;

    /** The UTF-8 path cut before the first character that does not fit whole
        in kPathBufferSize - 1 bytes. */
    static std::string pathForChunk (const std::string& utf8);

    /** Appends the chunk of the engine as it is. The caller keeps loads out.
        Threads: any but audio. */
    static void write (const std::string& pathUtf8, const MInstrument& engine, std::vector<uint8_t>& out);

    /** Where the saved state block starts: right after the chunk's first NUL
        byte. False when the chunk holds no NUL. Allocates nothing. */
    static bool findBlock (const uint8_t* data, size_t size, size_t& blockStart) noexcept;

    /** Splits a chunk at its first NUL byte into the path and the saved state
        block behind it; false when the chunk holds no NUL. The block points
        into the data. */
    static bool split (const uint8_t* data, size_t size, std::string& path, const uint8_t*& block, size_t& blockSize);

    enum class Applied
    {
        nothing,            // empty, or too short for the settings block
        settingsOnly,       // the group count differs, or the records are cut short
        settingsAndGroups
    };

    /** Copies the restored settings fields and, when the count matches the
        instrument's and every record is there, the group records, the active
        groups and the current group into the engine, then recomputes. The
        caller keeps loads out. Threads: any but audio. */
    static Applied apply (MInstrument& engine, const uint8_t* block, size_t size);
};
