#pragma once
// Writes instrument files (".qtx") for tests and tools. Every field of the
// format can be set; counts and lengths are written from the content unless
// overridden, and the built bytes can be edited or cut before saving.
//
// Typical use:
//     InstrumentWriter w;
//     w.setEmbedded (true);
//     w.samples["a.wav"] = EmbeddedSample::sine (44100, 1, 440.0, 1000);
//     auto& g = w.addGroup ("Main");
//     w.addZone (g, "a.wav", zoneRecord (0, 127, 60, 1000));
//     InstrumentBytes bytes = w.build();
//     bytes.putInt32 (bytes.offsets.groupCount, 1 << 30); // a bogus count
//     bytes.truncated (100).save (folder.file ("cut.qtx"));

#include "engine/MRecords.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace qtx::test
{

/** Sample frames of a block stored inside an instrument file. */
struct EmbeddedSample
{
    int32_t sampleRate = 44100;
    int32_t channels = 1;
    /** Interleaved values -1..1; written as int16 or float by the file's
        sample width (MSettings.pendingSixteenBitSamples). */
    std::vector<float> values;

    /** Raw header edits: when set, written instead of the true field. */
    std::optional<int32_t> bytesPerSampleField;
    std::optional<int32_t> channelsField;
    std::optional<int64_t> framesField;

    int64_t frameCount() const;

    /** A sine of the given frequency and amplitude, every channel alike. */
    static EmbeddedSample sine (int32_t sampleRate, int32_t channels, double frequency, int64_t frames,
                                float amplitude = 0.5f);
    /** A ramp: frame i holds (i % 256) / 256 on every channel, so a read
        position can be told from a value. */
    static EmbeddedSample ramp (int32_t sampleRate, int32_t channels, int64_t frames);
};

/** A zone as stored: sample name, optional own block, the raw record. */
struct InstrumentZone
{
    std::string sampleName;
    MZoneSettings settings = makeDefaultZoneSettings();
    /** Block written for this zone when it carries one (embedded file, first
        zone with its name or an empty name); when absent the writer takes
        InstrumentWriter::samples[sampleName]. */
    std::optional<EmbeddedSample> sample;
    /** Forces a block after the name (true) or none (false), whatever the
        sharing rule says; for files that break the rule on purpose. */
    std::optional<bool> blockField;
};

struct InstrumentGroup
{
    std::string name;
    MGroupSettings settings = makeDefaultGroupSettings();
    /** A deque, so references that addZone returned stay valid. */
    std::deque<InstrumentZone> zones;
    /** Written instead of zones.size() when set. */
    std::optional<int32_t> zoneCountField;
};

/** Byte positions of the fields in a built file. */
struct InstrumentOffsets
{
    struct Zone
    {
        size_t name = 0;
        /** Header of the zone's own block; npos when it carries none. */
        size_t block = std::string::npos;
        size_t record = 0;
    };
    struct Group
    {
        size_t name = 0;
        size_t settings = 0;
        size_t zoneCount = 0;
        std::vector<Zone> zones;
    };

    size_t magic = 0;
    size_t version = 0;
    size_t embeddedFlag = 0;
    size_t name = 0;
    size_t vendor = 0;
    size_t settings = 0;
    size_t text = 0;
    size_t imageLength = 0;
    size_t image = 0;
    size_t layout = 0;
    size_t listCount = 0;
    size_t list = 0;
    size_t groupCount = 0;
    std::vector<Group> groups;
    size_t end = 0;
};

/** A built file: its bytes, where its fields are, and raw edits. */
struct InstrumentBytes
{
    std::vector<uint8_t> data;
    InstrumentOffsets offsets;

    void putByte (size_t offset, uint8_t value);
    void putInt32 (size_t offset, int32_t value);
    void putInt64 (size_t offset, int64_t value);
    void putBytes (size_t offset, const void* bytes, size_t count);
    int32_t getInt32 (size_t offset) const;
    /** The first size bytes (all of them when size is larger). */
    InstrumentBytes truncated (size_t size) const;
    /** Writes the bytes to a new file at the path (any file there before is
        unlinked, not overwritten); false when it cannot. */
    bool save (const std::string& path) const;
};

class InstrumentWriter
{
public:
    InstrumentWriter();

    /** The first four bytes of the file (shorter texts are padded with NULs). */
    std::string magic = "QTX ";
    int32_t version = 200;
    /** Non-zero: zones carry sample blocks; 0: sample names are WAV paths. */
    uint8_t embeddedFlag = 0;
    std::string name = "Test Instrument";
    std::string vendor = "Test Vendor";
    MSettings settings;
    std::string text;
    std::vector<uint8_t> image;
    std::string layout;
    std::vector<std::string> list;
    /** A deque, so references that addGroup returned stay valid. */
    std::deque<InstrumentGroup> groups;
    /** Blocks by sample name, for embedded files. */
    std::map<std::string, EmbeddedSample> samples;

    /** Written instead of the true counts and lengths when set. */
    std::optional<int32_t> imageLengthField;
    std::optional<int32_t> listCountField;
    std::optional<int32_t> groupCountField;

    void setEmbedded (bool embedded) { embeddedFlag = embedded ? 1 : 0; }
    /** Sample width of the blocks: int16 (true) or float32 (false). */
    void setSixteenBitSamples (bool sixteen);
    /** Bytes per sample value in blocks: 2 or 4. */
    int sampleWidth() const;

    InstrumentGroup& addGroup (const std::string& groupName);
    InstrumentGroup& addGroup (const std::string& groupName, const MGroupSettings& groupSettings);
    InstrumentZone& addZone (InstrumentGroup& group, const std::string& sampleName, const MZoneSettings& record);

    InstrumentBytes build() const;
    bool write (const std::string& path) const;
};

/** The int16 that a block of 16-bit width stores for a value -1..1. */
int16_t toStoredInt16 (float value);

/** A zone record for a sample of the given length: keys keyLow..keyHigh,
    velocities 0..127, root key, plays to the end, release 100 ms. */
MZoneSettings zoneRecord (int keyLow, int keyHigh, int rootKey, uint64_t frames);

} // namespace qtx::test
