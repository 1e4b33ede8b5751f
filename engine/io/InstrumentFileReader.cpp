#include "engine/io/InstrumentFileReader.h"

#include "platform/Files.h"

#include <algorithm>
#include <cstring>

std::string readCStringCounted (std::FILE* file, size_t limit, int64_t& consumed,
                                const std::function<bool()>& shouldStop, bool* stopped)
{
    std::string text;
    consumed = 0;
    if (stopped != nullptr)
        *stopped = false;
    if (file == nullptr)
        return text;
    // In chunks that grow up to the most a read takes: a name costs one
    // small read, a layout of many megabytes a few large ones. The string
    // holds at most limit + 1 bytes while a chunk is in, and never more than
    // the file has given.
    const uint64_t mostBytes = static_cast<uint64_t> (limit) + 1;
    size_t chunk = kFirstStringChunkBytes;
    while (static_cast<uint64_t> (consumed) < mostBytes)
    {
        if (consumed > 0 && shouldStop && shouldStop())
        {
            if (stopped != nullptr)
                *stopped = true;
            break;
        }
        const auto want = static_cast<size_t> (std::min<uint64_t> (chunk, mostBytes - static_cast<uint64_t> (consumed)));
        const size_t before = text.size();
        text.resize (before + want);
        const size_t got = std::fread (&text[before], 1, want, file);
        const auto* nul = static_cast<const char*> (std::memchr (&text[before], 0, got));
        const size_t kept = nul != nullptr ? static_cast<size_t> (nul - &text[before]) : got;
        const size_t used = nul != nullptr ? kept + 1 : got;
        text.resize (std::min (before + kept, limit));
        consumed += static_cast<int64_t> (used);
        if (nul != nullptr)
        {
            // The file position stands right after the NUL, as the next
            // field starts there.
            if (used < got)
                std::fseek (file, -static_cast<long> (got - used), SEEK_CUR);
            break;
        }
        if (got < want)
            break;   // the end of the file
        chunk = std::min (chunk * 2, kReadChunkBytes);
    }
    return text;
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
    bool stoppedHere = false;
    std::string text = readCStringCounted (handle, limit, consumed, [this] { return shouldStop(); }, &stoppedHere);
    pos += consumed;
    if (stoppedHere)
        total = pos;   // the end for every later read
    return text;
}

bool InstrumentFileReader::seek (int64_t position)
{
    if (! qtx::platform::seekTo (handle, position))
        return false;
    pos = position;
    return true;
}
