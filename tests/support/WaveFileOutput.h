#pragma once
// Writes integer PCM WAV files block by block, for renders of any length:
// the sizes are filled in when the file is closed. More than two channels
// use the extensible format header, as players expect.

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace qtx::test
{

class WaveFileOutput
{
public:
    WaveFileOutput() = default;
    ~WaveFileOutput();
    WaveFileOutput (const WaveFileOutput&) = delete;
    WaveFileOutput& operator= (const WaveFileOutput&) = delete;

    /** Creates the file; bits is 16 or 24. False when it cannot. */
    bool open (const std::string& path, int channels, int sampleRate, int bits);
    /** Appends frames from planar channels (values -1..1, clipped beyond). */
    bool write (const float* const* channels, int frames);
    /** Fills in the sizes and closes; false when a write failed. */
    bool close();

    int64_t framesWritten() const { return frames; }

private:
    std::FILE* file = nullptr;
    int numChannels = 0;
    int bitsPerSample = 16;
    int64_t frames = 0;
    long dataSizeAt = 0;
    bool failed = false;
    std::vector<uint8_t> pcm;         // one write's interleaved bytes
    std::vector<int32_t> converted;   // one channel of one write
};

} // namespace qtx::test
