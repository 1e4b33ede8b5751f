/*
 * Builds WAV files in memory for tests, including ones whose sizes, counts or ids disagree with
 * their contents. WaveWriter keeps an ordered chunk list that starts with fmt and data, lets tests
 * insert, append, remove or edit chunks and override the declared sizes and ids, and serialises
 * everything in bytes(). Sample data comes from rampSample, a pattern fixed by frame and channel
 * that a test can recompute. findChunk and the put helpers patch a finished image, and
 * appendEmbeddedBlock writes a separate header-plus-samples block with the same ramp.
 */
#include "tests/support/WaveWriter.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace qtx::test
{
namespace
{
void appendU16 (Bytes& out, uint16_t v)
{
    out.push_back (static_cast<uint8_t> (v));
    out.push_back (static_cast<uint8_t> (v >> 8));
}

void appendU32 (Bytes& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back (static_cast<uint8_t> (v >> (8 * i)));
}

void appendId (Bytes& out, const std::string& id)
{
    // Ids shorter than 4 characters are padded with spaces, and longer ones are cut to 4.
    for (std::size_t i = 0; i < 4; ++i)
        out.push_back (static_cast<uint8_t> (i < id.size() ? id[i] : ' '));
}

// Writes the low `bytes` bytes of the stored value, little-endian.
void appendSample (Bytes& out, int64_t value, int bytes)
{
    // Negative values keep their two's complement bytes, so -1 in 3 bytes is FF FF FF.
    const auto bits = static_cast<uint64_t> (value);
    for (int i = 0; i < bytes; ++i)
        out.push_back (static_cast<uint8_t> (bits >> (8 * i)));
}

int clampCount (int64_t value)
{
    // Counts outside 1..8 become 0, which writes no samples for that field.
    return value >= 1 && value <= 8 ? static_cast<int> (value) : 0;
}
} // namespace

uint16_t WaveFormat::blockAlignWritten() const
{
    // An explicit blockAlign overrides the computed one for every use in this file.
    return blockAlign.value_or (static_cast<uint16_t> (channels * containerBytes()));
}

int64_t rampSample (uint64_t frame, int channel, int bitsPerSample)
{
    // Each frame and channel gets a distinct code: frame 3, channel 1 is code 7.
    const uint64_t code = frame * 2 + static_cast<uint64_t> (channel);
    // The low 16 bits are read as signed, so code 32768 wraps to -32768.
    const auto top = static_cast<int64_t> (static_cast<int16_t> (code & 0xffff));
    // Bits are rounded up to whole bytes; 20 bits use 3.
    switch ((bitsPerSample + 7) / 8)
    {
        case 1: return static_cast<int64_t> (code & 0xff);
        case 2: return top;
        // Code 7 at 24 bits gives 7 * 256 + ((7 * 37 + 11) & 0xff) = 1792 + 14 = 1806.
        case 3: return top * 256 + static_cast<int64_t> ((code * 37 + 11) & 0xff);
        case 4: return top * 65536 + static_cast<int64_t> ((code * 7919 + 13) & 0xffff);
        // Widths above 4 bytes, and zero or negative bit counts, give 0.
        default: return 0;
    }
}

float rampFloat (uint64_t frame, int channel)
{
    // Dividing by 32768 maps the 16-bit ramp into -1..1.
    return static_cast<float> (rampSample (frame, channel, 16)) / 32768.0f;
}

WaveChunk makeFormatChunk (const WaveFormat& format)
{
    Bytes body;
    appendU16 (body, format.formatTag);
    appendU16 (body, format.channels);
    appendU32 (body, format.sampleRate);
    // The byte rate uses the written block align, so an override changes it too.
    appendU32 (body, format.sampleRate * format.blockAlignWritten());
    appendU16 (body, format.blockAlignWritten());
    appendU16 (body, format.bitsPerSample);
    // chunkSize cuts or zero-extends the 16 bytes written above.
    body.resize (format.chunkSize, 0);
    return { "fmt ", std::move (body), {}, false };
}

WaveChunk makeDataChunk (const WaveFormat& format, uint32_t frames)
{
    const std::size_t frameBytes = format.blockAlignWritten();
    Bytes body;
    body.reserve (frameBytes * frames);
    Bytes frame;
    for (uint32_t f = 0; f < frames; ++f)
    {
        frame.clear();
        for (int c = 0; c < format.channels; ++c)
            appendSample (frame, rampSample (f, c, format.bitsPerSample), format.containerBytes());
        // Each frame is cut or zero-padded to the written block align, so an override changes the
        // frame size without changing the samples.
        frame.resize (frameBytes, 0);
        body.insert (body.end(), frame.begin(), frame.end());
    }
    return { "data", std::move (body), {}, false };
}

WaveChunk makeDataChunkFromSamples (const WaveFormat& format, const std::vector<int64_t>& samples)
{
    Bytes body;
    // Samples are written in the given order, with no framing.
    for (auto s : samples)
        appendSample (body, s, format.containerBytes());
    return { "data", std::move (body), {}, false };
}

WaveChunk makeSamplerChunk (uint8_t rootKey, const std::vector<WaveLoop>& loops, std::optional<uint32_t> loopCountOverride)
{
    Bytes body;
    appendU32 (body, 0);           // manufacturer
    appendU32 (body, 0);           // product
    appendU32 (body, 22675);       // sample period in ns at 44100 Hz
    appendU32 (body, rootKey);     // MIDI unity note
    appendU32 (body, 0);           // pitch fraction
    appendU32 (body, 0);           // SMPTE format
    appendU32 (body, 0);           // SMPTE offset
    // The override lets the declared loop count differ from the loops actually written.
    appendU32 (body, loopCountOverride.value_or (static_cast<uint32_t> (loops.size())));
    appendU32 (body, 0);           // sampler data bytes
    for (std::size_t i = 0; i < loops.size(); ++i)
    {
        appendU32 (body, static_cast<uint32_t> (i));
        appendU32 (body, static_cast<uint32_t> (loops[i].type));
        appendU32 (body, static_cast<uint32_t> (loops[i].start));
        appendU32 (body, static_cast<uint32_t> (loops[i].end));
        appendU32 (body, 0); // fraction
        appendU32 (body, 0); // play count: endless
    }
    return { "smpl", std::move (body), {}, false };
}

WaveChunk makeCueChunk (uint32_t points, std::optional<uint32_t> countOverride)
{
    Bytes body;
    // The cue count can differ in the same way; point i uses id i and positions i * 100.
    appendU32 (body, countOverride.value_or (points));
    for (uint32_t i = 0; i < points; ++i)
    {
        appendU32 (body, i);
        appendU32 (body, i * 100);
        appendId (body, "data");
        appendU32 (body, 0);
        appendU32 (body, 0);
        appendU32 (body, i * 100);
    }
    return { "cue ", std::move (body), {}, false };
}

WaveChunk makeInstChunk (bool padOdd)
{
    // The body is seven bytes long, so padOdd decides whether a pad byte follows.
    return { "inst", Bytes { 60, 0, 0, 0, 127, 1, 127 }, {}, padOdd };
}

WaveChunk makeRawChunk (const std::string& id, Bytes body, bool padOdd)
{
    return { id, std::move (body), {}, padOdd };
}

WaveWriter::WaveWriter (const WaveFormat& format, uint32_t frames)
    : waveFormat (format)
{
    // fmt comes first and data second; addSampler and insertBefore place new chunks ahead of data.
    chunks.push_back (makeFormatChunk (format));
    chunks.push_back (makeDataChunk (format, frames));
}

WaveWriter& WaveWriter::addSampler (uint8_t rootKey, const std::vector<WaveLoop>& loops, std::optional<uint32_t> loopCountOverride)
{
    return insertBefore ("data", makeSamplerChunk (rootKey, loops, loopCountOverride));
}

WaveWriter& WaveWriter::insertBefore (const std::string& id, WaveChunk chunk)
{
    // When no chunk has that id, find_if yields end and the chunk is appended.
    auto at = std::find_if (chunks.begin(), chunks.end(), [&] (const WaveChunk& c) { return c.id == id; });
    chunks.insert (at, std::move (chunk));
    return *this;
}

WaveWriter& WaveWriter::append (WaveChunk chunk)
{
    chunks.push_back (std::move (chunk));
    return *this;
}

WaveWriter& WaveWriter::remove (const std::string& id)
{
    // Removes every chunk with that id, not just the first.
    chunks.erase (std::remove_if (chunks.begin(), chunks.end(), [&] (const WaveChunk& c) { return c.id == id; }),
                  chunks.end());
    return *this;
}

WaveChunk* WaveWriter::find (const std::string& id)
{
    // Returns the first chunk with that id, or null.
    for (auto& c : chunks)
        if (c.id == id)
            return &c;
    return nullptr;
}

WaveWriter& WaveWriter::riffSize (uint32_t declared)
{
    declaredRiffSize = declared;
    return *this;
}

WaveWriter& WaveWriter::ids (const std::string& riff, const std::string& form)
{
    riffId = riff;
    formId = form;
    return *this;
}

Bytes WaveWriter::bytes() const
{
    Bytes body;
    appendId (body, formId);
    for (const auto& c : chunks)
    {
        appendId (body, c.id);
        appendU32 (body, c.declaredSize.value_or (static_cast<uint32_t> (c.body.size())));
        body.insert (body.end(), c.body.begin(), c.body.end());
        // An odd body gets a pad byte only when padOdd is set; without it, the chunks that follow
        // start at odd offsets.
        if (c.padOdd && (c.body.size() & 1) != 0)
            body.push_back (0);
    }
    Bytes out;
    out.reserve (body.size() + 8);
    appendId (out, riffId);
    // The default RIFF size counts the form id and all chunks: a 16-byte fmt body and an 8-byte
    // data body give 4 + 24 + 16 = 44.
    appendU32 (out, declaredRiffSize.value_or (static_cast<uint32_t> (body.size())));
    out.insert (out.end(), body.begin(), body.end());
    return out;
}

bool WaveWriter::writeTo (const std::string& path) const
{
    return writeBytes (path, bytes());
}

std::size_t findChunk (const Bytes& riff, const std::string& id)
{
    // Skips the 12 bytes of RIFF id, size and form id.
    std::size_t position = 12;
    while (position + 8 <= riff.size())
    {
        // Only min(4, id size) bytes are compared, so an empty id matches the first chunk.
        if (std::memcmp (riff.data() + position, id.data(), std::min<std::size_t> (4, id.size())) == 0)
            return position;
        const uint32_t size = static_cast<uint32_t> (riff[position + 4]) | (static_cast<uint32_t> (riff[position + 5]) << 8)
                            | (static_cast<uint32_t> (riff[position + 6]) << 16)
                            | (static_cast<uint32_t> (riff[position + 7]) << 24);
        // Steps by the declared size alone, with no pad byte added.
        position += 8 + static_cast<std::size_t> (size);
    }
    return std::string::npos;
}

void putU16 (Bytes& bytes, std::size_t offset, uint16_t value)
{
    // Writing past the end first grows the buffer with zeros.
    if (bytes.size() < offset + 2)
        bytes.resize (offset + 2, 0);
    bytes[offset] = static_cast<uint8_t> (value);
    bytes[offset + 1] = static_cast<uint8_t> (value >> 8);
}

void putU32 (Bytes& bytes, std::size_t offset, uint32_t value)
{
    if (bytes.size() < offset + 4)
        bytes.resize (offset + 4, 0);
    for (int i = 0; i < 4; ++i)
        bytes[offset + static_cast<std::size_t> (i)] = static_cast<uint8_t> (value >> (8 * i));
}

void putU64 (Bytes& bytes, std::size_t offset, uint64_t value)
{
    putU32 (bytes, offset, static_cast<uint32_t> (value));
    putU32 (bytes, offset + 4, static_cast<uint32_t> (value >> 32));
}

bool writeBytes (const std::string& path, const Bytes& bytes)
{
    std::FILE* f = std::fopen (path.c_str(), "wb");
    if (f == nullptr)
        return false;
    // An empty image still creates an empty file.
    const bool ok = bytes.empty() || std::fwrite (bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose (f) == 0 && ok;
}

std::size_t appendEmbeddedBlock (Bytes& out, const EmbeddedBlock& block)
{
    const std::size_t position = out.size();
    appendU32 (out, static_cast<uint32_t> (block.bytesPerSample));
    appendU32 (out, static_cast<uint32_t> (block.sampleRate));
    appendU32 (out, static_cast<uint32_t> (block.channels));
    appendU32 (out, static_cast<uint32_t> (block.reserved));
    // The frame count goes in as 64 bits right after the four 32-bit fields, 16 bytes from the
    // block's start.
    putU64 (out, out.size(), static_cast<uint64_t> (block.frames));

    // dataFrames lets the number of samples written differ from the declared frames; a negative
    // frame count writes none.
    const uint64_t frames = block.dataFrames.value_or (block.frames > 0 ? static_cast<uint64_t> (block.frames) : 0);
    const int channels = clampCount (block.channels);
    const int width = clampCount (block.bytesPerSample);
    for (uint64_t f = 0; f < frames; ++f)
        for (int c = 0; c < channels; ++c)
        {
            // Width 2 takes the 16-bit ramp, width 4 takes the float ramp's bit pattern, and the
            // other widths from 1 to 8 write zero bytes.
            if (width == 2)
            {
                appendSample (out, rampSample (f, c, 16), 2);
            }
            else if (width == 4)
            {
                const float v = rampFloat (f, c);
                uint32_t bits;
                std::memcpy (&bits, &v, 4);
                appendU32 (out, bits);
            }
            else
            {
                out.insert (out.end(), static_cast<std::size_t> (width), 0);
            }
        }
    // Returns the block's start offset in out.
    return position;
}

} // namespace qtx::test
