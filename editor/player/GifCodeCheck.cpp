#include "editor/player/GifCodeCheck.h"

#include <cstring>
#include <memory>

namespace LayoutImages
{
namespace
{
/** Follows the framework's GIF reader through the frame's LZW codes with
    its exact arithmetic, but with every index checked: that reader trusts
    the codes, and a crafted stream makes it write past its decoding stack
    and read past its 256-entry palette. True when the reader stays inside
    its tables for the whole frame. */
class GifCodeCheck
{
public:
    GifCodeCheck (const juce::uint8* d, size_t size, size_t position) noexcept
        : data (d), dataSize (size), pos (position) {}

    bool frameIsSafe (int codeSizeByte, int width, int height, bool interlace) noexcept
    {
        setCodeSize = codeSizeByte;
        codeSize = setCodeSize + 1;
        clearCode = 1 << setCodeSize;
        endCode = clearCode + 1;
        maxCodeSize = 2 * clearCode;
        maxCode = clearCode + 2;
        currentBit = lastBit = 0;
        finished = false;
        fresh = true;
        clearTable (maxGifCode);
        depth = 0;
        restarts = 0;

        int x = 0, y = 0, yStep = 8, pass = 0;
        for (;;)
        {
            const int index = readLZWByte();
            if (broken)
                return false;
            if (index < 0)
                return true;
            if (index >= 256)
                return false;

            if (++x == width)
            {
                x = 0;
                if (interlace)
                {
                    y += yStep;
                    while (y >= height)
                    {
                        switch (++pass)
                        {
                            case 1:  y = 4; yStep = 8; break;
                            case 2:  y = 2; yStep = 4; break;
                            case 3:  y = 1; yStep = 2; break;
                            default: return true;
                        }
                    }
                }
                else if (++y >= height)
                {
                    return true;
                }
            }
        }
    }

    /** Clear codes read after the first code, each a pass of the reader
        over its whole table. */
    int64_t tableRestarts() const noexcept { return restarts; }

private:
    static constexpr int maxGifCode = 1 << 12;

    int readDataBlock (juce::uint8* dest) noexcept
    {
        if (pos >= dataSize)
            return -1;
        const int n = data[pos++];
        dataBlockIsZero = n == 0;
        if (n == 0)
            return 0;
        if ((size_t) n > dataSize - pos)
        {
            // A short read still fills the buffer with what there is.
            std::memcpy (dest, data + pos, dataSize - pos);
            pos = dataSize;
            return -1;
        }
        std::memcpy (dest, data + pos, (size_t) n);
        pos += (size_t) n;
        return n;
    }

    /** The reader clears its whole table at every clear code; only the
        entries below `end` can differ from a cleared table (nothing writes
        at or above the next free code), so the check clears just those and
        a clear code before every pixel costs it no more than the pixel. */
    void clearTable (int end) noexcept
    {
        for (int i = 0; i < end; ++i)
        {
            prefix[i] = 0;
            suffix[i] = i < clearCode ? i : 0;
        }
    }

    int getCode (int size) noexcept
    {
        if (currentBit + size >= lastBit)
        {
            if (finished)
                return -1;
            // The reader keeps the last two bytes (before the first block,
            // two bytes in front of its buffer, never used as bits).
            buffer[2] = buffer[lastByteIndex];
            buffer[3] = buffer[lastByteIndex + 1];
            const int n = readDataBlock (buffer + 2 + 2);
            // Past a cut-off block the reader takes bits from bytes it never
            // filled, so what it does then depends on leftover memory.
            if (n < 0)
            {
                broken = true;
                return -1;
            }
            if (n == 0)
                finished = true;
            lastByteIndex = 2 + n;
            currentBit = (currentBit - lastBit) + 16;
            lastBit = (2 + n) * 8;
        }

        int result = 0;
        for (int j = 0, i = currentBit; j < size; ++j, ++i)
        {
            const int byte = (i >> 3) + 2;
            if (byte < 0 || byte >= (int) sizeof (buffer)) { broken = true; return -1; }
            result |= ((buffer[byte] & (1 << (i & 7))) != 0) << j;
        }
        currentBit += size;
        return result;
    }

    bool push (int value) noexcept
    {
        if (depth >= 2 * maxGifCode)
        {
            broken = true;
            return false;
        }
        stack[depth++] = value;
        return true;
    }

    int readLZWByte() noexcept
    {
        if (fresh)
        {
            fresh = false;
            for (;;)
            {
                firstcode = oldcode = getCode (codeSize);
                if (broken)
                    return -1;
                if (firstcode != clearCode)
                    return firstcode;
            }
        }

        if (depth > 0)
            return stack[--depth];

        int code;
        while ((code = getCode (codeSize)) >= 0 && ! broken)
        {
            if (code == clearCode)
            {
                clearTable (maxCode);
                ++restarts;
                codeSize = setCodeSize + 1;
                maxCodeSize = 2 * clearCode;
                maxCode = clearCode + 2;
                depth = 0;
                firstcode = oldcode = getCode (codeSize);
                return firstcode;
            }
            if (code == endCode)
            {
                if (dataBlockIsZero)
                    return -2;
                juce::uint8 skipped[260];
                int n;
                while ((n = readDataBlock (skipped)) > 0) {}
                if (n != 0)
                    return -2;
            }

            const int incode = code;
            if (code >= maxCode)
            {
                if (! push (firstcode))
                    return -1;
                code = oldcode;
            }

            while (code >= clearCode)
            {
                if (code >= maxGifCode || ! push (suffix[code]))
                {
                    broken = true;
                    return -1;
                }
                if (code == prefix[code])
                    return -2;
                code = prefix[code];
            }

            if (code < 0 || code >= maxGifCode || ! push (firstcode = suffix[code]))
            {
                broken = true;
                return -1;
            }

            if ((code = maxCode) < maxGifCode)
            {
                prefix[code] = oldcode;
                suffix[code] = firstcode;
                ++maxCode;
                if (maxCode >= maxCodeSize && maxCodeSize < maxGifCode)
                {
                    maxCodeSize <<= 1;
                    ++codeSize;
                }
            }

            oldcode = incode;
            if (depth > 0)
                return stack[--depth];
        }
        return code;
    }

    const juce::uint8* data;
    size_t dataSize, pos;
    // Two bytes in front of the reader's 260-byte buffer stand for what its
    // first refill copies from before the buffer.
    juce::uint8 buffer[2 + 260] {};
    int prefix[maxGifCode] {}, suffix[maxGifCode] {};
    int stack[2 * maxGifCode] {};
    int depth = 0;
    int64_t restarts = 0;
    bool dataBlockIsZero = false, fresh = false, finished = false, broken = false;
    int currentBit = 0, lastBit = 0, lastByteIndex = 0;
    int codeSize = 0, setCodeSize = 0, maxCode = 0, maxCodeSize = 0;
    int firstcode = 0, oldcode = 0, clearCode = 0, endCode = 0;
};

} // namespace

std::optional<int64_t> checkGifFrame (const juce::uint8* data, size_t size, size_t codesAt, int codeSizeByte,
                                      int width, int height, bool interlaced)
{
    // Its tables are too large for the stack.
    auto check = std::make_unique<GifCodeCheck> (data, size, codesAt);
    if (! check->frameIsSafe (codeSizeByte, width, height, interlaced))
        return {};
    return check->tableRestarts();
}
} // namespace LayoutImages
