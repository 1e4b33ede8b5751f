#pragma once
// Reader for a sample block stored inside an instrument file: the 24-byte
// MEmbeddedSampleHeader followed by interleaved int16 or float32 frames.
// The instrument file is shared by every embedded reader of one instrument
// and never closed here.

#include "engine/MRecords.h"
#include "engine/io/MSoundFile.h"

#include <cstdint>
#include <cstdio>
#include <string>

class MEmbeddedSoundFile : public MSoundFile
{
public:
    MEmbeddedSoundFile() = default;
    ~MEmbeddedSoundFile() override = default;

    /** Reads the block header at blockPosition of the shared file; the path is
        ignored. Refuses a sample width other than 2 or 4, channels other than
        1 or 2, a rate of 0 or below, and a block that does not fit the file. */
    bool open (const std::string& path, std::FILE* instrumentFile, int64_t blockPosition) override;
    void reopen() override {}
    void close() override {}

    /** Only a block of int16 samples reads here; otherwise 0. */
    uint64_t readFrames16 (int16_t* destination, uint64_t frameCount) override;
    /** Only a block of float samples reads here; otherwise 0. */
    uint64_t readFramesFloat (float* destination, uint64_t frameCount) override;
    void seekFrame (uint64_t frame) override;

    bool isOpen() const override { return openFlag; }
    int32_t getSampleRate() const override { return header.sampleRate; }
    int32_t getNumChannels() const override { return header.channels; }
    uint64_t getNumFrames() const override { return static_cast<uint64_t> (header.frames); }
    int64_t getByteSize() const override { return 24 + header.frames * header.bytesPerSample; }
    int32_t getBytesPerSample() const override { return header.bytesPerSample; }
    const std::string& getPath() const override { return nameString; }
    const std::string& getFileName() override;
    bool hasSamplerChunk() const override { return false; }
    bool hasLoop() const override { return false; }
    int64_t getLoopStart() const override { return 0; }
    int64_t getLoopEnd() const override { return 0; }
    uint8_t getRootKey() const override { return 0; }

private:
    uint64_t readBlock (void* destination, uint64_t frameCount);
    int64_t frameBytes() const { return static_cast<int64_t> (header.channels) * header.bytesPerSample; }

    std::FILE* file = nullptr;
    int64_t blockPosition = 0;
    bool openFlag = false;
    MEmbeddedSampleHeader header {};

    // This reader's own frame: other readers move the shared file between
    // this reader's seek and its read, so every read positions first.
    uint64_t currentFrame = 0;
};
