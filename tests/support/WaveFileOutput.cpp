#include "tests/support/WaveFileOutput.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace qtx::test
{

namespace
{
void put16 (std::vector<uint8_t>& out, uint32_t v)
{
    out.push_back (uint8_t (v & 0xFF));
    out.push_back (uint8_t ((v >> 8) & 0xFF));
}

void put32 (std::vector<uint8_t>& out, uint32_t v)
{
    put16 (out, v & 0xFFFF);
    put16 (out, v >> 16);
}
} // namespace

WaveFileOutput::~WaveFileOutput()
{
    close();
}

bool WaveFileOutput::open (const std::string& path, int channels, int sampleRate, int bits)
{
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
    const uint32_t blockAlign = static_cast<uint32_t> (channels * bits / 8);
    std::vector<uint8_t> h;
    h.insert (h.end(), { 'R', 'I', 'F', 'F' });
    put32 (h, 0); // filled in by close()
    h.insert (h.end(), { 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ' });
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
    dataSizeAt = static_cast<long> (h.size());
    put32 (h, 0);
    failed = std::fwrite (h.data(), 1, h.size(), file) != h.size();
    return ! failed;
}

bool WaveFileOutput::write (const float* const* channels, int count)
{
    if (file == nullptr || count <= 0)
        return file != nullptr;
    const int bytes = bitsPerSample / 8;
    std::vector<uint8_t> out (static_cast<size_t> (count) * static_cast<size_t> (numChannels * bytes));
    size_t at = 0;
    const double scale = bitsPerSample == 16 ? 32767.0 : 8388607.0;
    for (int i = 0; i < count; ++i)
        for (int c = 0; c < numChannels; ++c)
        {
            float v = channels[c][i];
            if (! std::isfinite (v))
                v = 0.0f;
            const auto s = static_cast<int32_t> (std::lround (std::clamp (static_cast<double> (v), -1.0, 1.0) * scale));
            for (int b = 0; b < bytes; ++b)
                out[at++] = uint8_t ((static_cast<uint32_t> (s) >> (8 * b)) & 0xFF);
        }
    if (std::fwrite (out.data(), 1, out.size(), file) != out.size())
        failed = true;
    frames += count;
    return ! failed;
}

bool WaveFileOutput::close()
{
    if (file == nullptr)
        return true;
    const uint64_t dataBytes = static_cast<uint64_t> (frames) * static_cast<uint64_t> (numChannels * bitsPerSample / 8);
    bool ok = ! failed && dataBytes + static_cast<uint64_t> (dataSizeAt) + 4 < 0xFFFFFFFFull;
    if ((dataBytes & 1) != 0)
        ok = std::fputc (0, file) != EOF && ok;
    std::vector<uint8_t> size;
    put32 (size, static_cast<uint32_t> (dataBytes));
    ok = std::fseek (file, dataSizeAt, SEEK_SET) == 0 && std::fwrite (size.data(), 1, 4, file) == 4 && ok;
    size.clear();
    put32 (size, static_cast<uint32_t> (dataBytes + (dataBytes & 1) + static_cast<uint64_t> (dataSizeAt) + 4 - 8));
    ok = std::fseek (file, 4, SEEK_SET) == 0 && std::fwrite (size.data(), 1, 4, file) == 4 && ok;
    ok = std::fclose (file) == 0 && ok;
    file = nullptr;
    return ok;
}

} // namespace qtx::test
