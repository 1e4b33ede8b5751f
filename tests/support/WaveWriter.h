#pragma once
// Builds RIFF/WAVE files for tests, tools and fuzz seeds, well-formed or
// deliberately damaged, and embedded sample blocks as instrument files hold
// them.
//
// Sample data is a ramp: the value stored for (frame, channel) comes from
// rampSample(), so a test can tell exactly which frame reached it.
//
//     WaveFormat format;                  // 16-bit stereo, 44100 Hz, tag 1
//     format.bitsPerSample = 24;
//     WaveWriter wave (format, 1000);     // "fmt " then "data" (1000 frames)
//     wave.addSampler (60, { { 100, 900 } });   // "smpl" before "data"
//     wave.writeTo (folder.file ("a.wav"));
//
// Damage: set fields of WaveFormat to anything (tag, channels 0, bits 12,
// blockAlign), edit `chunks` (order, declared sizes, padding), override the
// RIFF size, or edit the finished bytes with putU16/putU32.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qtx::test
{

using Bytes = std::vector<uint8_t>;

/** The "fmt " chunk's content. Every field is written as given. */
struct WaveFormat
{
    uint16_t formatTag = 1;
    uint16_t channels = 2;
    uint32_t sampleRate = 44100;
    uint16_t bitsPerSample = 16;
    /** Written in place of channels x container bytes when set. */
    std::optional<uint16_t> blockAlign;
    /** The chunk's size; bytes past the 16 standard ones are zero. */
    uint32_t chunkSize = 16;

    /** Bytes of one stored sample: bits rounded up to whole bytes. */
    int containerBytes() const { return (bitsPerSample + 7) / 8; }
    /** The block alignment written to the file. */
    uint16_t blockAlignWritten() const;
};

/** One loop record of a "smpl" chunk (frame indices). */
struct WaveLoop
{
    int32_t start = 0;
    int32_t end = 0;
    int32_t type = 0;
};

/** One chunk as it will be written. */
struct WaveChunk
{
    std::string id;                       // 4 characters
    Bytes body;
    std::optional<uint32_t> declaredSize; // size field written instead of body.size()
    bool padOdd = false;                  // append a zero byte after an odd-sized body
};

/** The stored value of the ramp for (frame, channel): for 8-bit data the
    unsigned byte (0..255), otherwise the signed integer of that width.
    The top 16 bits follow frame x 2 + channel (wrapping every 32,768 frames),
    so every read width can identify the frame; the lower bits of 24- and
    32-bit samples carry a pattern so truncation shows. */
int64_t rampSample (uint64_t frame, int channel, int bitsPerSample);

/** The float value stored for (frame, channel) in a float32 embedded block. */
float rampFloat (uint64_t frame, int channel);

/** Chunk makers. */
WaveChunk makeFormatChunk (const WaveFormat& format);
/** `frames` frames of the ramp, each padded or cut to the written block alignment. */
WaveChunk makeDataChunk (const WaveFormat& format, uint32_t frames);
/** Interleaved samples given as stored values (see rampSample for 8-bit). */
WaveChunk makeDataChunkFromSamples (const WaveFormat& format, const std::vector<int64_t>& samples);
/** "smpl" with the MIDI unity note at offset 12 and the loop records; the
    loop count field is the number of loops unless overridden. */
WaveChunk makeSamplerChunk (uint8_t rootKey, const std::vector<WaveLoop>& loops,
                            std::optional<uint32_t> loopCountOverride = {});
/** "cue " with `points` cue points; the count field may be overridden. */
WaveChunk makeCueChunk (uint32_t points, std::optional<uint32_t> countOverride = {});
/** "inst" as writers emit it: 7 bytes and a pad byte (size field 7). */
WaveChunk makeInstChunk (bool padOdd = true);
WaveChunk makeRawChunk (const std::string& id, Bytes body, bool padOdd = false);

/** A WAV file as a list of chunks, written in list order. */
class WaveWriter
{
public:
    /** "fmt " then "data" holding `frames` frames of the ramp. */
    explicit WaveWriter (const WaveFormat& format = {}, uint32_t frames = 0);

    /** Inserts "smpl" before "data" (at the end when there is no "data"). */
    WaveWriter& addSampler (uint8_t rootKey, const std::vector<WaveLoop>& loops = {},
                            std::optional<uint32_t> loopCountOverride = {});
    /** Inserts a chunk before the first chunk with the given id, or at the end. */
    WaveWriter& insertBefore (const std::string& id, WaveChunk chunk);
    WaveWriter& append (WaveChunk chunk);
    /** Removes every chunk with the id. */
    WaveWriter& remove (const std::string& id);
    /** The chunk with the id (the first one); null when absent. */
    WaveChunk* find (const std::string& id);
    /** Writes this value into the RIFF size field instead of the true size. */
    WaveWriter& riffSize (uint32_t declared);
    /** Replaces "RIFF" or "WAVE". */
    WaveWriter& ids (const std::string& riff, const std::string& form);

    Bytes bytes() const;
    /** Writes bytes() to the path; false on failure. */
    bool writeTo (const std::string& path) const;

    const WaveFormat& format() const { return waveFormat; }

    std::vector<WaveChunk> chunks;

private:
    WaveFormat waveFormat;
    std::optional<uint32_t> declaredRiffSize;
    std::string riffId = "RIFF";
    std::string formId = "WAVE";
};

/** Offset of the first chunk header with the id in a RIFF image, walking
    declared sizes from byte 12 without padding; npos when not found. */
std::size_t findChunk (const Bytes& riff, const std::string& id);

/** Little-endian edits of finished bytes; the vector grows when needed. */
void putU16 (Bytes& bytes, std::size_t offset, uint16_t value);
void putU32 (Bytes& bytes, std::size_t offset, uint32_t value);
void putU64 (Bytes& bytes, std::size_t offset, uint64_t value);

bool writeBytes (const std::string& path, const Bytes& bytes);

/** Header fields of an embedded sample block (the 24-byte header). */
struct EmbeddedBlock
{
    int32_t bytesPerSample = 2; // 2 int16, 4 float32
    int32_t sampleRate = 44100;
    int32_t channels = 2;
    int32_t reserved = 0;
    int64_t frames = 0;
    /** Frames of ramp data actually written after the header (default:
        `frames`, clamped at 0); fewer makes a block that ends beyond its file. */
    std::optional<uint64_t> dataFrames;
};

/** Appends header + ramp data to `out`; returns the block's position in it.
    Data frames hold int16 ramp values (rampSample(..., 16)) for width 2 and
    rampFloat values for width 4; any other width writes that many zero bytes
    per sample. A frame holds `channels` samples (none when channels is not
    1..8), so a block with an unusual channel count still fits its data. */
std::size_t appendEmbeddedBlock (Bytes& out, const EmbeddedBlock& block);

} // namespace qtx::test
