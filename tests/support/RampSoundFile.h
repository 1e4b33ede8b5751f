#pragma once
// An in-memory sample reader whose frames tell where they came from: frame f
// holds f / 32768 on the left and -f / 32768 on the right (as float), or f
// and -f modulo 32768 (as int16). Tests decode a rendered value back into a
// frame index with frameOf(). Optionally a sine instead, for pitch checks.

#include "engine/io/MSoundFile.h"

#include <atomic>
#include <cmath>
#include <cstdint>
#include <string>

namespace qtx::test
{

/** Makes the reads of the readers that share it slow or stalled, as a busy
    disk or a drive gone would; set from the test's thread while they read. */
struct ReadGate
{
    /** Each read first sleeps this long. */
    std::atomic<int> delayMicroseconds { 0 };
    /** Reads numbered from this one on (the first read is 1) wait until
        released, for a minute at most; 0 holds none. */
    std::atomic<int> holdFrom { 0 };
    std::atomic<bool> released { false };
    /** Reads begun so far, and reads waiting now. */
    std::atomic<int> reads { 0 };
    std::atomic<int> held { 0 };

    void release() { released.store (true); }
    /** Called by a reader before each read. */
    void pass();
};

class RampSoundFile : public MSoundFile
{
public:
    struct Options
    {
        uint64_t frames = 1000;
        int channels = 2;
        int sampleRate = 44100;
        bool hasLoop = false;
        int64_t loopStart = 0;
        int64_t loopEnd = 0;
        bool hasSamplerChunk = false;
        uint8_t rootKey = 60;
        bool failOpen = false;
        bool int16Only = false;   // float reads deliver nothing, like an embedded int16 block
        double sinePeriod = 0.0;  // above 0: a sine of this many frames per cycle instead of the ramp
        float sineAmplitude = 0.5f;
        ReadGate* gate = nullptr;  // outlives the reader
    };

    explicit RampSoundFile (const Options& options);

    static float leftValue (uint64_t frame) { return static_cast<float> (frame) / 32768.0f; }
    static float rightValue (uint64_t frame) { return -static_cast<float> (frame) / 32768.0f; }
    static int16_t left16 (uint64_t frame) { return static_cast<int16_t> (frame & 0x7FFF); }
    static int16_t right16 (uint64_t frame) { return static_cast<int16_t> (-static_cast<int> (frame & 0x7FFF)); }
    /** The frame a left value came from. */
    static double frameOf (float leftSample) { return static_cast<double> (leftSample) * 32768.0; }

    bool open (const std::string& path, std::FILE* instrumentFile, int64_t blockPosition) override;
    void reopen() override;
    void close() override;
    uint64_t readFrames16 (int16_t* destination, uint64_t frameCount) override;
    uint64_t readFramesFloat (float* destination, uint64_t frameCount) override;
    void seekFrame (uint64_t frame) override;

    bool isOpen() const override { return openFlag; }
    int32_t getSampleRate() const override { return options.sampleRate; }
    int32_t getNumChannels() const override { return options.channels; }
    uint64_t getNumFrames() const override { return options.frames; }
    int64_t getByteSize() const override { return static_cast<int64_t> (options.frames) * options.channels * 2; }
    int32_t getBytesPerSample() const override { return 2; }
    const std::string& getPath() const override { return nameString; }
    const std::string& getFileName() override { return nameString; }
    bool hasSamplerChunk() const override { return options.hasSamplerChunk; }
    bool hasLoop() const override { return options.hasLoop; }
    int64_t getLoopStart() const override { return options.loopStart; }
    int64_t getLoopEnd() const override { return options.loopEnd; }
    uint8_t getRootKey() const override { return options.rootKey; }

    // Counters, readable from any thread.
    std::atomic<int> reopens { 0 };
    std::atomic<int> closes { 0 };
    std::atomic<uint64_t> framesRead { 0 };

private:
    uint64_t available (uint64_t wanted) const;
    float floatAt (uint64_t frame, int channel) const;
    int16_t int16At (uint64_t frame, int channel) const;

    Options options;
    bool openFlag = false;
    uint64_t position = 0;
};

} // namespace qtx::test
