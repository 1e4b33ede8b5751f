#include "engine/io/InstrumentFileReader.h"

#include "platform/Files.h"

#include <cstring>

std::string readCStringCounted (std::FILE* file, size_t limit, int64_t& consumed)
{
    std::string text;
    consumed = 0;
    if (file == nullptr)
        return text;
    // Byte by byte: the string's end is only known when its NUL arrives, and
    // the file position must stand right after it.
    const size_t mostBytes = limit + 1;
    while (static_cast<size_t> (consumed) < mostBytes)
    {
        const int c = std::getc (file);
        if (c == EOF)
            break;
        ++consumed;
        if (c == 0)
            break;
        if (text.size() < limit)
            text.push_back (static_cast<char> (c));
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

size_t InstrumentFileReader::read (void* destination, size_t count)
{
    if (count == 0 || atEnd())
        return 0;
    const size_t got = std::fread (destination, 1, count, handle);
    pos += static_cast<int64_t> (got);
    return got;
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
    std::string text = readCStringCounted (handle, limit, consumed);
    pos += consumed;
    return text;
}

bool InstrumentFileReader::seek (int64_t position)
{
    if (! qtx::platform::seekTo (handle, position))
        return false;
    pos = position;
    return true;
}
