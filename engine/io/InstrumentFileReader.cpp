#include "engine/io/InstrumentFileReader.h"

#include "platform/Files.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace
{
/** A NUL-ended string, as readCStringCounted; bytesLeft is what the file
    holds from the string's start (-1: unknown). shouldStop is asked between
    chunks, and a true answer ends the read there. */
std::string readNulEnded (std::FILE* file, size_t limit, int64_t bytesLeft, const std::function<bool()>& shouldStop,
                          int64_t& consumed)
{
    std::string text;
    consumed = 0;
    if (file == nullptr)
        return text;
    // In chunks that grow up to the most a read takes: a name costs one
    // small read, a layout of many megabytes a few large ones. A string
    // longer than the first chunk gets room for the most the limit and the
    // file allow at once, so a long one is not copied as it grows.
    const uint64_t mostBytes = static_cast<uint64_t> (limit) + 1;
    std::vector<char> buffer;
    size_t chunk = kFirstStringChunkBytes;
    bool roomMade = false;
    while (static_cast<uint64_t> (consumed) < mostBytes)
    {
        if (consumed > 0)
        {
            if (shouldStop && shouldStop())
                break;
            if (! roomMade && bytesLeft > 0)
                text.reserve (static_cast<size_t> (std::min<uint64_t> (limit, static_cast<uint64_t> (bytesLeft))));
            roomMade = true;
        }
        const auto want = static_cast<size_t> (std::min<uint64_t> (chunk, mostBytes - static_cast<uint64_t> (consumed)));
        buffer.resize (want);
        const size_t got = std::fread (buffer.data(), 1, want, file);
        const auto* nul = static_cast<const char*> (std::memchr (buffer.data(), 0, got));
        const size_t kept = nul != nullptr ? static_cast<size_t> (nul - buffer.data()) : got;
        const size_t used = nul != nullptr ? kept + 1 : got;
        text.append (buffer.data(), std::min (kept, limit - text.size()));
        consumed += static_cast<int64_t> (used);
        if (nul != nullptr)
        {
            // The file position stands right after the NUL, where the next
            // field starts.
            if (used < got)
                std::fseek (file, -static_cast<long> (got - used), SEEK_CUR);
            break;
        }
        if (got < want)
            break;   // the end of the file
        chunk = std::min (chunk * 2, kReadChunkBytes);
    }
    // Room kept for a file whose string ended well before its end goes.
    if (text.capacity() - text.size() > text.size() / 2 + kReadChunkBytes)
        text.shrink_to_fit();
    return text;
}
} // namespace

std::string readCStringCounted (std::FILE* file, size_t limit, int64_t& consumed)
{
    return readNulEnded (file, limit, -1, {}, consumed);
}

std::string readCString (std::FILE* file, size_t limit)
{
    int64_t consumed = 0;
    return readCStringCounted (file, limit, consumed);
}

InstrumentFileReader::InstrumentFileReader (std::FILE* file)
    : handle (file)
{
    pos = qtx::platform::tellPosition (file);
    total = qtx::platform::fileSize (file);
    if (pos < 0)
        pos = 0;
    if (total < 0)
        total = 0;
}

bool InstrumentFileReader::shouldStop()
{
    if (! hasStopped && stopCheck && stopCheck())
    {
        // Every later read finds the end, so the caller's loops end too.
        hasStopped = true;
        total = pos;
    }
    return hasStopped;
}

size_t InstrumentFileReader::read (void* destination, size_t count)
{
    // A long read (the picture) goes in chunks, asking between them whether
    // to stop.
    auto* bytes = static_cast<char*> (destination);
    size_t done = 0;
    while (done < count && ! atEnd())
    {
        if (done > 0 && shouldStop())
            break;
        const size_t want = std::min (count - done, kReadChunkBytes);
        const size_t got = std::fread (bytes + done, 1, want, handle);
        pos += static_cast<int64_t> (got);
        done += got;
        if (got < want)
            break;
    }
    return done;
}

int32_t InstrumentFileReader::readInt32()
{
    uint8_t bytes[4] = { 0, 0, 0, 0 };
    read (bytes, sizeof (bytes));
    int32_t value;
    std::memcpy (&value, bytes, sizeof (value));
    return value;
}

bool InstrumentFileReader::readByte (uint8_t& value)
{
    uint8_t byte = 0;
    if (read (&byte, 1) != 1)
        return false;
    value = byte;
    return true;
}

std::string InstrumentFileReader::readString (size_t limit)
{
    if (atEnd())
        return {};
    int64_t consumed = 0;
    std::string text = readNulEnded (handle, limit, bytesLeft(), [this] { return shouldStop(); }, consumed);
    pos += consumed;
    if (hasStopped)
        total = pos;   // the end for every later read, past what this one took
    return text;
}

bool InstrumentFileReader::seek (int64_t position)
{
    if (! qtx::platform::seekTo (handle, position))
        return false;
    pos = position;
    return true;
}
