#pragma once
// One sample mapped over a key and velocity range of a group: its reader, the
// sample memory that voices play (the whole sample, or the first stream block
// when the instrument streams from disk) and the per-sample coefficients that
// voices read.

#include "engine/MRecords.h"

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

class MGroup;
class MInstrument;
class MSoundFile;

class MZone
{
public:
    /** Frames of the sample kept from before the loop start for the crossfade. */
    static constexpr int kPreLoopFrames = 4000;

    // A zone is built by the loader and read by the voices on the audio
    // thread and by the streaming thread. Whoever replaces its memory or its
    // reader holds the engine's structure lock, which keeps both out.

    /** Opens a WAV file at the UTF-8 path or, when instrumentFile is given,
        the sample block at blockPosition inside it. The zone shares the
        instrument file handle and keeps it open while it lives. A streamed
        zone preloads one stream half of the engine (getStreamHalfFrames). */
    // Threads: any but audio
    MZone (MInstrument* owner, const std::string& path, std::shared_ptr<std::FILE> instrumentFile, int64_t blockPosition);

    /** Adopts a reader made elsewhere and opens it with an empty path. */
    // Threads: any but audio
    MZone (MInstrument* owner, std::unique_ptr<MSoundFile> reader);

    /** Stops every voice of the owner, then frees the reader and memory. */
    // Threads: any but audio
    ~MZone();

    MZone (const MZone&) = delete;
    MZone& operator= (const MZone&) = delete;

    /** Read by voices per note; written by the loader before the zone plays. */
    // Threads: any; written only while no voice plays the zone
    MZoneSettings settings;

    /** Opens the reader and loads the memory; false when it cannot be opened
        or holds no frames. */
    // Threads: any but audio; holding the structure lock once the zone is in a group
    bool openSoundFile (const std::string& path, std::shared_ptr<std::FILE> instrumentFile, int64_t blockPosition);

    /** Reads the first preload-frames frames of the stream from the start frame. */
    // Threads: any but audio; holding the structure lock once the zone is in a group
    void preloadStream();
    /** Reads the whole sample into memory. */
    // Threads: any but audio; holding the structure lock once the zone is in a group
    void loadWholeSample();
    /** Sets the preload length, which is also the length of every stream
        block, and reads the preload anew when the zone streams. */
    // Threads: any but audio; holding the structure lock once the zone is in a group
    void setPreloadFrames (int32_t frames);

    /** One frame of the memory; the index is clamped to what the memory holds
        and a mono frame gives the same value to both sides. */
    // Threads: audio, or any other holding the structure lock
    void getFrame (int64_t index, float& left, float& right) const noexcept;

    /** Recomputes envelope, gain and pan coefficients from the settings, the
        group and the owner's sample rate. */
    // Threads: any
    void updateCoefficients() noexcept;

    /** Makes frame positions consistent with the sample's length, then fills
        the pre-loop buffer and the preload. */
    // Threads: any but audio; holding the structure lock once the zone is in a group
    void clampLoopPoints();

    /** Reads count frames into a buffer of the zone's sample type, starting
        frameOffset frames in; returns the frames read. */
    // Threads: streaming, or any other but audio holding the structure lock
    uint64_t readFrames (void* buffer, uint64_t count, uint64_t frameOffset);

    /** Fades count frames of a buffer (zone's sample type) from frameIndex
        into the last count pre-loop frames; count is at most kPreLoopFrames. */
    // Threads: streaming, or any other but audio holding the structure lock
    void applyLoopCrossfade (void* buffer, uint64_t frameIndex, uint64_t count) noexcept;

    /** Fills one stream block of preload-frames frames (zone's sample type)
        with the sample from position on, loops unrolled; returns the file
        position of the frame that follows. */
    // Threads: streaming, or any other but audio holding the structure lock
    uint64_t readStreamBlock (uint64_t position, void* buffer);

    /** File position of the stream frame that follows `frames` stream frames
        read from `position`, loops unrolled as readStreamBlock does. */
    // Threads: any
    uint64_t streamPositionAfter (uint64_t position, uint64_t frames) const noexcept;

    /** True when a loop between loopStart and loopEnd applies to a stream or
        a voice at this position: loop mode 2, a loop of at least one frame,
        and the position not beyond the loop end. */
    // Threads: any
    bool loopsAt (uint64_t position) const noexcept;

    // Threads: any
    bool isOpen() const noexcept { return open; }
    // Threads: any; the reader itself to streaming, or any other holding the structure lock
    MSoundFile* getReader() const noexcept { return reader.get(); }
    // Threads: any
    MGroup* getGroup() const noexcept { return group; }
    /** Set once, when a group adds the zone. */
    // Threads: any but audio
    void setGroup (MGroup* newGroup) noexcept { group = newGroup; }

    // Threads: any
    bool isMono() const noexcept { return mono; }
    // Threads: any
    int getChannels() const noexcept { return mono ? 1 : 2; }
    // Threads: any
    bool isStreaming() const noexcept { return streaming; }
    // Threads: any
    bool isInt16() const noexcept { return int16; }
    // Threads: any
    int32_t getPreloadFrames() const noexcept { return preloadFrames; }
    // Threads: any
    int32_t getSampleRate() const noexcept { return sampleRate; }

    /** The memory (only one of the two exists) and the frames it holds. */
    // Threads: audio, or any other holding the structure lock
    const int16_t* getMemory16() const noexcept { return memory16.get(); }
    // Threads: audio, or any other holding the structure lock
    const float* getMemoryFloat() const noexcept { return memoryFloat.get(); }
    // Threads: audio, or any other holding the structure lock
    uint64_t getMemoryFrames() const noexcept { return memoryFrames; }
    // Threads: streaming, or any other but audio holding the structure lock
    const float* getPreLoopBuffer() const noexcept { return preLoop; }

    // Coefficients: written by whichever thread changes group settings, read
    // per sample by voices.
    // Threads: any
    float getAttackCoefficient() const noexcept { return attackCoefficient.load (std::memory_order_relaxed); }
    // Threads: any
    float getDecayCoefficient() const noexcept { return decayCoefficient.load (std::memory_order_relaxed); }
    // Threads: any
    float getReleaseCoefficient() const noexcept { return releaseCoefficient.load (std::memory_order_relaxed); }
    // Threads: any
    float getSustainLevel() const noexcept { return sustainLevel.load (std::memory_order_relaxed); }
    // Threads: any
    float getLeftPanGain() const noexcept { return leftPanGain.load (std::memory_order_relaxed); }
    // Threads: any
    float getRightPanGain() const noexcept { return rightPanGain.load (std::memory_order_relaxed); }
    // Threads: any
    float getVolumeGain() const noexcept { return volumeGain.load (std::memory_order_relaxed); }

private:
    void adoptReader (std::unique_ptr<MSoundFile> newReader, const std::string& path, int64_t blockPosition);
    void allocateMemory (uint64_t frames);
    void fillPreLoopBuffer();

    std::atomic<float> attackCoefficient { 1.0f };
    std::atomic<float> decayCoefficient { 0.0f };
    std::atomic<float> releaseCoefficient { 0.0f };
    std::atomic<float> sustainLevel { 1.0f };
    std::atomic<float> leftPanGain { 1.0f };
    std::atomic<float> rightPanGain { 1.0f };
    std::atomic<float> volumeGain { 1.0f };

    MInstrument* owner;
    MGroup* group = nullptr;
    bool open = false;
    // Keeps an instrument file open for an embedded reader; declared before
    // the reader so that it is released after it.
    std::shared_ptr<std::FILE> instrumentFile;
    std::unique_ptr<MSoundFile> reader;
    bool mono = false;
    bool streaming;
    bool int16;
    int32_t preloadFrames;
    int32_t sampleRate = 44100;

    std::unique_ptr<float[]> memoryFloat;
    std::unique_ptr<int16_t[]> memory16;
    uint64_t memoryFrames = 0;

    float preLoop[kPreLoopFrames * 2] = {};
};
