#pragma once
// Sequential reader over an open instrument file that knows how many bytes
// are left, so every count and length read from the file can be checked
// against what the file can still hold.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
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

    /** Asked between the chunks of a long read (a string or a block of
        bytes); once it answers true the read stops where it is and every
        later read finds the file at its end. */
    void setStopCheck (std::function<bool()> check) { stopCheck = std::move (check); }
    /** True once a read has stopped for the stop check. */
    bool stopped() const { return hasStopped; }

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
    bool shouldStop();

    std::FILE* handle;
    int64_t pos = 0;
    int64_t total = 0;
    std::function<bool()> stopCheck;
    bool hasStopped = false;
};

/** Most bytes a long read takes from the file at a time. */
constexpr size_t kReadChunkBytes = 1 << 20;
/** A string's first chunk; each next one is twice as large, up to
    kReadChunkBytes. */
constexpr size_t kFirstStringChunkBytes = 4096;

/** readCString on a file, also telling how many bytes it consumed. Reads in
    chunks and puts the file position right after the NUL. */
std::string readCStringCounted (std::FILE* file, size_t limit, int64_t& consumed);
