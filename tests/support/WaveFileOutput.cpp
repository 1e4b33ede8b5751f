/*
 * Streams float audio into an integer PCM WAV file. open writes a header whose size fields are 0
 * and records where the data size sits. write converts each planar block to interleaved
 * little-endian integers and appends it, and close seeks back to fill in both sizes. A failed
 * write is remembered until close reports it, and the destructor calls close, so a file left open
 * still gets its sizes.
 */
#include "tests/support/WaveFileOutput.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace qtx::test
{

namespace
{
void put16 (std::vector<uint8_t>& out, uint32_t v)
{
    // Little-endian byte order, as RIFF requires.
    out.push_back (uint8_t (v & 0xFF));
    out.push_back (uint8_t ((v >> 8) & 0xFF));
}

void put32 (std::vector<uint8_t>& out, uint32_t v)
{
    put16 (out, v & 0xFFFF);
    put16 (out, v >> 16);
}

// lround (clamp (v, -1, 1) * scale), with NaN and infinities as 0. The
// product is exact in double, and so is its distance from the truncated
// value, so correcting by that distance rounds halves away from zero as
// lround does, without a library call.
inline int32_t toPcm (float v, double scale) noexcept
{
    double x = std::isfinite (v) ? static_cast<double> (v) : 0.0;
    x = x < -1.0 ? -1.0 : (x > 1.0 ? 1.0 : x);
    const double y = x * scale;
    const auto t = static_cast<int32_t> (y);
    const double d = y - static_cast<double> (t);
    // With v 0.5 at scale 32767: y is 16383.5, t is 16383 and d is 0.5, giving 16384. -0.5 gives
    // -16384 because the cast truncates toward zero.
    return t + (d >= 0.5 ? 1 : 0) - (d <= -0.5 ? 1 : 0);
}
} // namespace

WaveFileOutput::~WaveFileOutput()
{
    close();
}

bool WaveFileOutput::open (const std::string& path, int channels, int sampleRate, int bits)
{
    // Reopening first finishes any file that is still open.
    close();
    if (channels < 1 || channels > 64 || (bits != 16 && bits != 24) || sampleRate <= 0)
        return false;
    file = std::fopen (path.c_str(), "wb");
    if (file == nullptr)
        return false;
    numChannels = channels;
    bitsPerSample = bits;
    frames = 0;
    failed = false;

    const bool extensible = channels > 2;
    // Bytes per frame: 2 channels at 24 bits is 6.
    const uint32_t blockAlign = static_cast<uint32_t> (channels * bits / 8);
    std::vector<uint8_t> h;
    h.insert (h.end(), { 'R', 'I', 'F', 'F' });
    put32 (h, 0); // filled in by close()
    h.insert (h.end(), { 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ' });
    // The extensible fmt body is the 16 plain bytes, plus a 2-byte extension size, plus 22 bytes
    // of extension: 40 in all.
    put32 (h, extensible ? 40 : 16);
    put16 (h, extensible ? 0xFFFE : 1);
    put16 (h, static_cast<uint32_t> (channels));
    put32 (h, static_cast<uint32_t> (sampleRate));
    put32 (h, static_cast<uint32_t> (sampleRate) * blockAlign);
    put16 (h, blockAlign);
    put16 (h, static_cast<uint32_t> (bits));
    if (extensible)
    {
        put16 (h, 22);
        put16 (h, static_cast<uint32_t> (bits));
        put32 (h, 0); // no speaker positions: the channels are output pairs
        // KSDATAFORMAT_SUBTYPE_PCM
        const uint8_t pcm[16] = { 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,
                                  0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71 };
        h.insert (h.end(), pcm, pcm + 16);
    }
    h.insert (h.end(), { 'd', 'a', 't', 'a' });
    // Offset of the data size field: 40 for the plain header and 64 for the extensible one.
    dataSizeAt = static_cast<long> (h.size());
    put32 (h, 0);
    // A failed header leaves the file open with failed set, so close also returns false.
    failed = std::fwrite (h.data(), 1, h.size(), file) != h.size();
    return ! failed;
}

bool WaveFileOutput::write (const float* const* channels, int count)
{
    // A call with nothing to write succeeds as long as a file is open.
    if (file == nullptr || count <= 0)
        return file != nullptr;
    const int bytes = bitsPerSample / 8;
    const size_t stride = static_cast<size_t> (numChannels * bytes);
    // Kept between writes. Most of a render's 32 outputs are silent: their
    // bytes stay as zeroed here.
    pcm.assign (static_cast<size_t> (count) * stride, 0);
    converted.resize (static_cast<size_t> (count));
    const double scale = bitsPerSample == 16 ? 32767.0 : 8388607.0;
    for (int c = 0; c < numChannels; ++c)
    {
        const float* in = channels[c];
        uint32_t magnitudes = 0;
        for (int i = 0; i < count; ++i)
        {
            uint32_t raw;
            std::memcpy (&raw, in + i, sizeof (raw));
            // The sign bit is masked off, so +0 and -0 both count as silence; any other bit
            // pattern, NaN included, forces conversion.
            magnitudes |= raw & 0x7FFFFFFFu;
        }
        if (magnitudes == 0)
            continue;
        for (int i = 0; i < count; ++i)
            converted[static_cast<size_t> (i)] = toPcm (in[i], scale);
        uint8_t* out = pcm.data() + static_cast<size_t> (c * bytes);
        for (int i = 0; i < count; ++i, out += stride)
        {
            // The low 2 or 3 bytes of the two's complement value form the signed little-endian
            // sample.
            const auto s = static_cast<uint32_t> (converted[static_cast<size_t> (i)]);
            out[0] = uint8_t (s & 0xFF);
            out[1] = uint8_t ((s >> 8) & 0xFF);
            if (bytes == 3)
                out[2] = uint8_t ((s >> 16) & 0xFF);
        }
    }
    if (std::fwrite (pcm.data(), 1, pcm.size(), file) != pcm.size())
        failed = true;
    // frames grows even after a failed write, so close sizes the data from every frame passed in.
    frames += count;
    return ! failed;
}

bool WaveFileOutput::close()
{
    if (file == nullptr)
        return true;
    const uint64_t dataBytes = static_cast<uint64_t> (frames) * static_cast<uint64_t> (numChannels * bitsPerSample / 8);
    // The sizes must fit the 32-bit RIFF fields.
    bool ok = ! failed && dataBytes + static_cast<uint64_t> (dataSizeAt) + 4 < 0xFFFFFFFFull;
    // The data is padded to an even length; the pad byte is not counted in the data size.
    if ((dataBytes & 1) != 0)
        ok = std::fputc (0, file) != EOF && ok;
    std::vector<uint8_t> size;
    put32 (size, static_cast<uint32_t> (dataBytes));
    // ok comes last in each && so that the seek and write still run after an earlier failure.
    ok = std::fseek (file, dataSizeAt, SEEK_SET) == 0 && std::fwrite (size.data(), 1, 4, file) == 4 && ok;
    size.clear();
    // The RIFF size is the file length minus 8: 3 mono 24-bit frames give 9 data bytes and 1 pad
    // byte, so 9 + 1 + 40 + 4 - 8 = 46.
    put32 (size, static_cast<uint32_t> (dataBytes + (dataBytes & 1) + static_cast<uint64_t> (dataSizeAt) + 4 - 8));
    ok = std::fseek (file, 4, SEEK_SET) == 0 && std::fwrite (size.data(), 1, 4, file) == 4 && ok;
    ok = std::fclose (file) == 0 && ok;
    file = nullptr;
    return ok;
}

} // namespace qtx::test
