#pragma once
// Sequential reader over an open instrument file that knows how many bytes
// are left, so every count and length read from the file can be checked
// against what the file can still hold.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

class InstrumentFileReader
{
public:
    /** Reads from the file's current position; does not own the file. */
    explicit InstrumentFileReader (std::FILE* file);

    std::FILE* file() const { return handle; }
    int64_t position() const { return pos; }
    int64_t size() const { return total; }
    int64_t bytesLeft() const { return pos < total ? total - pos : 0; }
    bool atEnd() const { return pos >= total; }

    /** Reads up to count bytes; bytes the file lacks keep their previous
        values in the destination. Returns the bytes read. */
    size_t read (void* destination, size_t count);
    /** An int32; bytes the file lacks read as 0. */
    int32_t readInt32();
    /** One byte into value; false (value untouched) at the end of the file. */
    bool readByte (uint8_t& value);
    /** A NUL-ended string with the given limit, as readCString. */
    std::string readString (size_t limit);
    /** Moves to an absolute position; false when it cannot. */
    bool seek (int64_t position);

private:
    std::FILE* handle;
    int64_t pos = 0;
    int64_t total = 0;
};

/** readCString on a file, also telling how many bytes it consumed. */
std::string readCStringCounted (std::FILE* file, size_t limit, int64_t& consumed);
