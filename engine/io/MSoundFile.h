#pragma once
// Abstract sample reader: a WAV file on disk or a block embedded in an
// instrument file. Reads deliver interleaved frames (1 value per frame for
// mono, 2 otherwise) and never allocate.

#include <cstdint>
#include <cstdio>
#include <string>

// Threads: loader, then streaming; one at a time per reader: the loader while
// it loads, then the streaming thread for refills
class MSoundFile
{
public:
    MSoundFile() = default;
    virtual ~MSoundFile() = default;
    MSoundFile (const MSoundFile&) = delete;
    MSoundFile& operator= (const MSoundFile&) = delete;

    /** Opens the reader. A WAV reader uses only the UTF-8 path; an embedded
        reader uses only the instrument file handle and the block position. */
    virtual bool open (const std::string& path, std::FILE* instrumentFile, int64_t blockPosition) = 0;
    /** Opens the stored path again when closed (WAV); nothing for embedded. */
    virtual void reopen() = 0;
    virtual void close() = 0;

    /** Reads up to frameCount frames as int16; returns frames delivered. */
    virtual uint64_t readFrames16 (int16_t* destination, uint64_t frameCount) = 0;
    /** Reads up to frameCount frames as float; returns frames delivered. */
    virtual uint64_t readFramesFloat (float* destination, uint64_t frameCount) = 0;
    /** Positions at a frame; nothing when closed. */
    virtual void seekFrame (uint64_t frame) = 0;

    virtual bool isOpen() const = 0;
    virtual int32_t getSampleRate() const = 0;
    virtual int32_t getNumChannels() const = 0;
    virtual uint64_t getNumFrames() const = 0;
    virtual int64_t getByteSize() const = 0;
    virtual int32_t getBytesPerSample() const = 0;
    virtual const std::string& getPath() const = 0;
    /** The part of the path after its last backslash (the path when none). */
    virtual const std::string& getFileName() = 0;
    virtual bool hasSamplerChunk() const = 0;
    virtual bool hasLoop() const = 0;
    virtual int64_t getLoopStart() const = 0;
    virtual int64_t getLoopEnd() const = 0;
    virtual uint8_t getRootKey() const = 0;

protected:
    std::string nameString;
};

/** Opens a UTF-8 path for binary reading; null when it cannot be opened. */
std::FILE* openFileUtf8 (const std::string& path);
