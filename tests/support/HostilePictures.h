#pragma once
// Pictures that are small files but cost a decoder far more than their
// pixels: written byte by byte, so that a test makes each at the size it
// needs instead of committing it. Header-only, so that programs built
// without the test libraries (the fuzz target) share them.

#include <juce_core/juce_core.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace qtx::test
{
namespace hostile_detail
{
inline void append (std::vector<uint8_t>& out, std::initializer_list<int> bytes)
{
    for (const int b : bytes)
        out.push_back ((uint8_t) b);
}

inline void appendBigEndian32 (std::vector<uint8_t>& out, uint32_t v)
{
    append (out, { (int) (v >> 24) & 0xff, (int) (v >> 16) & 0xff, (int) (v >> 8) & 0xff, (int) v & 0xff });
}

inline uint32_t crc32 (const uint8_t* data, size_t size, uint32_t crc = 0)
{
    static const auto table = []
    {
        std::vector<uint32_t> t (256);
        for (uint32_t n = 0; n < 256; ++n)
        {
            uint32_t c = n;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) != 0 ? 0xedb88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    crc = ~crc;
    for (size_t i = 0; i < size; ++i)
        crc = table[(crc ^ data[i]) & 0xff] ^ (crc >> 8);
    return ~crc;
}

inline void appendPngChunk (std::vector<uint8_t>& out, const char* type, const uint8_t* data, size_t size)
{
    appendBigEndian32 (out, (uint32_t) size);
    const auto start = out.size();
    out.insert (out.end(), type, type + 4);
    out.insert (out.end(), data, data + size);
    appendBigEndian32 (out, crc32 (out.data() + start, size + 4));
}

/** Deflate's bits, least significant first. */
struct BitWriter
{
    std::vector<uint8_t> bytes;
    int used = 8;

    void put (uint32_t value, int count)
    {
        for (int i = 0; i < count; ++i)
        {
            if (used == 8)
            {
                bytes.push_back (0);
                used = 0;
            }
            bytes.back() = (uint8_t) (bytes.back() | (((value >> i) & 1u) << used));
            ++used;
        }
    }
};

inline juce::MemoryBlock toBlock (const std::vector<uint8_t>& bytes)
{
    return juce::MemoryBlock (bytes.data(), bytes.size());
}
} // namespace hostile_detail

/** A zlib stream that inflates to 1 + 258 x copies zero bytes in about
    copies / 4 bytes: one literal zero, then a block whose only codes, one
    bit each, copy the last 258 bytes again and end the block. */
inline std::vector<uint8_t> zlibStreamOfZeros (int64_t copies)
{
    using namespace hostile_detail;
    BitWriter w;
    w.bytes = { 0x78, 0x01 };

    // A block with the fixed codes: the literal 0 (00110000), then the end (0000000).
    w.put (0, 1);
    w.put (1, 2);
    w.put (0x0c, 8);   // 00110000 written from its first bit: reversed
    w.put (0, 7);

    // The last block, with codes of its own: lengths for the literals and
    // lengths 0..285, and for distance 0, in the code-length code whose only
    // symbols are 1 and 18 (a run of 11 to 138 zeros), one bit each.
    w.put (1, 1);
    w.put (2, 2);
    w.put (29, 5);    // 286 literal and length codes
    w.put (0, 5);     // 1 distance code
    w.put (14, 4);    // 18 code-length lengths, in their order 16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1
    for (int i = 0; i < 18; ++i)
        w.put (i == 2 || i == 17 ? 1u : 0u, 3);
    const auto zeros = [&w] (int count)
    {
        while (count > 0)
        {
            const int run = juce::jmin (count, 138);
            w.put (1, 1);   // symbol 18 (code 1: canonical order puts 1 before 18)
            w.put ((uint32_t) (run - 11), 7);
            count -= run;
        }
    };
    zeros (256);       // literals 0..255: unused
    w.put (0, 1);      // 256, the end of the block: length 1
    zeros (28);        // lengths 257..284: unused
    w.put (0, 1);      // 285, a copy of 258 bytes: length 1
    w.put (0, 1);      // distance code 0 (distance 1): length 1

    // Canonical codes: 256 is 0, 285 is 1; the one distance code is 0.
    for (int64_t i = 0; i < copies; ++i)
        w.put (1, 2);   // 285, then distance 0
    w.put (0, 1);      // end of block

    // Adler-32 of the zeros: the first sum stays 1, the second counts them.
    const auto total = 1 + 258 * copies;
    appendBigEndian32 (w.bytes, (uint32_t) ((total % 65521) << 16) | 1u);
    return w.bytes;
}

/** An RGBA PNG of width x height whose pixels are all zero and whose
    compressed stream goes on, after its rows, to about zeroBytes of zeros in
    all; split into IDAT chunks of 64 kB as writers do. */
inline juce::MemoryBlock pngWithLongStream (int width, int height, int64_t zeroBytes)
{
    using namespace hostile_detail;
    std::vector<uint8_t> out;
    append (out, { 0x89, 'P', 'N', 'G', 0x0d, 0x0a, 0x1a, 0x0a });
    std::vector<uint8_t> header;
    appendBigEndian32 (header, (uint32_t) width);
    appendBigEndian32 (header, (uint32_t) height);
    append (header, { 8, 6, 0, 0, 0 });
    appendPngChunk (out, "IHDR", header.data(), header.size());

    const auto rowBytes = (int64_t) height * (1 + 4 * (int64_t) width);
    const auto stream = zlibStreamOfZeros (juce::jmax (rowBytes, zeroBytes) / 258 + 1);
    for (size_t at = 0; at < stream.size(); at += 65536)
        appendPngChunk (out, "IDAT", stream.data() + at, juce::jmin ((size_t) 65536, stream.size() - at));
    appendPngChunk (out, "IEND", nullptr, 0);
    return toBlock (out);
}

/** A grey progressive JPEG declaring width x height whose scans are all the
    same empty first scan of the DC coefficients: the decoder walks the whole
    picture for each, finding no data. */
inline juce::MemoryBlock progressiveJpegWithEmptyScans (int width, int height, int scans)
{
    using namespace hostile_detail;
    std::vector<uint8_t> out;
    append (out, { 0xff, 0xd8 });
    // One quantisation table of ones.
    append (out, { 0xff, 0xdb, 0, 67, 0 });
    out.insert (out.end(), 64, 1);
    // The progressive frame: one component, no subsampling, table 0.
    append (out, { 0xff, 0xc2, 0, 11, 8, (height >> 8) & 0xff, height & 0xff, (width >> 8) & 0xff, width & 0xff,
                   1, 1, 0x11, 0 });
    // A DC table with one code of one bit, for the difference 0.
    append (out, { 0xff, 0xc4, 0, 20, 0x00, 1 });
    out.insert (out.end(), 15, 0);
    append (out, { 0 });
    for (int i = 0; i < scans; ++i)
        append (out, { 0xff, 0xda, 0, 8, 1, 1, 0x00, 0, 0, 0 });
    append (out, { 0xff, 0xd9 });
    return toBlock (out);
}

/** A GIF of width x height in four colours whose codes are a clear code
    before every pixel: the decoder clears its whole table once per pixel. */
inline juce::MemoryBlock gifWithClearBeforeEveryPixel (int width, int height)
{
    using namespace hostile_detail;
    std::vector<uint8_t> out;
    append (out, { 'G', 'I', 'F', '8', '9', 'a', width & 0xff, (width >> 8) & 0xff, height & 0xff, (height >> 8) & 0xff,
                   0x81, 0, 0 });
    append (out, { 0, 0, 0, 255, 255, 255, 255, 0, 0, 0, 0, 255 });
    append (out, { ',', 0, 0, 0, 0, width & 0xff, (width >> 8) & 0xff, height & 0xff, (height >> 8) & 0xff, 0 });
    append (out, { 2 });   // two-bit pixels: clear is 4, end 5, codes of three bits

    BitWriter w;
    const auto pixels = (int64_t) width * height;
    for (int64_t i = 0; i < pixels; ++i)
    {
        w.put (4, 3);
        w.put ((uint32_t) (i & 1), 3);
    }
    w.put (5, 3);
    for (size_t at = 0; at < w.bytes.size(); at += 255)
    {
        const auto n = juce::jmin ((size_t) 255, w.bytes.size() - at);
        out.push_back ((uint8_t) n);
        out.insert (out.end(), w.bytes.begin() + (std::ptrdiff_t) at, w.bytes.begin() + (std::ptrdiff_t) (at + n));
    }
    append (out, { 0, ';' });
    return toBlock (out);
}
} // namespace qtx::test
