#pragma once
// Reader for RIFF/WAVE files holding integer PCM (format tag 1), 8/16/24/32-bit,
// mono or stereo. The root key and first loop come from the "smpl" chunk.
//
// A reader is used by one thread at a time (the loader during a load, the
// streaming thread for refills); conversions pass through a scratch buffer
// owned by the calling thread, so readers of different instruments never
// share one.

#include "engine/io/MSoundFile.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

/** Bytes of the conversion scratch buffer: 44,100 frames x 2 channels x 3 bytes.
    Requests larger than this are served in pieces that fit it. */
constexpr std::size_t kWaveScratchBufferBytes = 264600;

class MWaveFile : public MSoundFile
{
public:
    MWaveFile() = default;
    ~MWaveFile() override;

    /** Parses the file at the UTF-8 path; the other arguments are ignored.
        On success the reader stands at frame 0. A failed open leaves the
        reader closed with its file released. */
    bool open (const std::string& path, std::FILE* instrumentFile, int64_t blockPosition) override;
    void reopen() override;
    void close() override;

    /** 8-, 16-, 24- and 32-bit data; never reads past the data chunk's end. */
    uint64_t readFrames16 (int16_t* destination, uint64_t frameCount) override;
    uint64_t readFramesFloat (float* destination, uint64_t frameCount) override;
    void seekFrame (uint64_t frame) override;

    bool isOpen() const override { return openFlag; }
    int32_t getSampleRate() const override { return sampleRate; }
    int32_t getNumChannels() const override { return channels; }
    uint64_t getNumFrames() const override { return frames; }
    int64_t getByteSize() const override { return static_cast<int64_t> (riffSize); }
    int32_t getBytesPerSample() const override { return bytesPerSample; }
    const std::string& getPath() const override { return path; }
    const std::string& getFileName() override;
    bool hasSamplerChunk() const override { return samplerChunkSeen; }
    bool hasLoop() const override { return loopSeen; }
    int64_t getLoopStart() const override { return loopStart; }
    int64_t getLoopEnd() const override { return loopEnd; }
    uint8_t getRootKey() const override { return rootKey; }

private:
    void resetFormat();
    bool parse (int64_t fileBytes);
    bool readFormatChunk (uint32_t size);
    void readSamplerChunk (uint32_t size);
    /** Frames a request may take from the current frame without leaving the data. */
    uint64_t framesAvailable (uint64_t requested) const;
    /** Reads whole frames into memory; returns frames delivered and keeps the
        file aligned to the frame that follows them. */
    uint64_t readRaw (void* destination, uint64_t frameCount);

    std::FILE* file = nullptr;
    int64_t dataOffset = 0;
    int32_t sampleRate = 44100;
    int32_t channels = 2;
    bool openFlag = false;
    bool samplerChunkSeen = false;
    bool loopSeen = false;
    int32_t bytesPerSample = 0;
    int64_t loopStart = 0;
    int64_t loopEnd = 0;
    uint64_t blockAlignment = 0;
    uint64_t riffSize = 0;
    uint64_t frames = 0;
    uint8_t rootKey = 0;
    std::string path;

    // Frame the file stands at, so reads can stop at the data's end.
    uint64_t currentFrame = 0;
};
