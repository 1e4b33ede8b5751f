/*
 * Implements the ramp reader's reads over a frame count held only in memory. An optional shared
 * gate can delay or stall each read to mimic a slow or vanished disk. Reads advance one position
 * and seeks set it; counters of reopens, closes and frames read let tests check what the engine
 * asked for.
 */
#include "tests/support/RampSoundFile.h"

#include <chrono>
#include <cmath>
#include <thread>

namespace qtx::test
{

void ReadGate::pass()
{
    // fetch_add returns the earlier count, so the first read is number 1.
    const int read = reads.fetch_add (1) + 1;
    if (const int delay = delayMicroseconds.load(); delay > 0)
        std::this_thread::sleep_for (std::chrono::microseconds (delay));
    const int from = holdFrom.load();
    // holdFrom 0 holds nothing; holdFrom 3 lets reads 1 and 2 through and holds read 3 and every
    // later one.
    if (from == 0 || read < from)
        return;
    ++held;
    // The wait is bounded at a minute, so a test that never releases does not hang for ever. held
    // counts the reads waiting now.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::minutes (1);
    while (! released.load() && std::chrono::steady_clock::now() < limit)
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    --held;
}

RampSoundFile::RampSoundFile (const Options& o) : options (o)
{
    nameString = "ramp.wav";
}

bool RampSoundFile::open (const std::string&, std::FILE*, int64_t)
{
    // The path and file are ignored; failOpen makes every open fail, and a successful open rewinds
    // to frame 0.
    openFlag = ! options.failOpen;
    position = 0;
    return openFlag;
}

void RampSoundFile::reopen()
{
    // The reopen is counted even when it cannot open, and the position is kept.
    if (! options.failOpen)
        openFlag = true;
    ++reopens;
}

void RampSoundFile::close()
{
    openFlag = false;
    ++closes;
}

uint64_t RampSoundFile::available (uint64_t wanted) const
{
    // Zero when closed or at or past the end. With 1000 frames, position 990 and 64 wanted, 10
    // frames come back.
    if (! openFlag || position >= options.frames)
        return 0;
    const uint64_t left = options.frames - position;
    return wanted < left ? wanted : left;
}

float RampSoundFile::floatAt (uint64_t frame, int channel) const
{
    if (options.sinePeriod > 0.0)
        return options.sineAmplitude * static_cast<float> (std::sin (6.283185307179586 * static_cast<double> (frame) / options.sinePeriod));
    return channel == 0 ? leftValue (frame) : rightValue (frame);
}

int16_t RampSoundFile::int16At (uint64_t frame, int channel) const
{
    if (options.sinePeriod > 0.0)
        return static_cast<int16_t> (floatAt (frame, channel) * 32767.0f);
    return channel == 0 ? left16 (frame) : right16 (frame);
}

uint64_t RampSoundFile::readFrames16 (int16_t* destination, uint64_t frameCount)
{
    if (options.gate != nullptr)
        options.gate->pass();
    const uint64_t n = available (frameCount);
    // Any channel count other than 1 is written as interleaved stereo pairs.
    for (uint64_t i = 0; i < n; ++i)
    {
        const uint64_t f = position + i;
        if (options.channels == 1)
            destination[i] = int16At (f, 0);
        else
        {
            destination[2 * i] = int16At (f, 0);
            destination[2 * i + 1] = int16At (f, 1);
        }
    }
    position += n;
    framesRead += n;
    return n;
}

uint64_t RampSoundFile::readFramesFloat (float* destination, uint64_t frameCount)
{
    if (options.gate != nullptr)
        options.gate->pass();
    // After the gate, an int16-only reader delivers nothing and its position stays put.
    if (options.int16Only)
        return 0;
    const uint64_t n = available (frameCount);
    for (uint64_t i = 0; i < n; ++i)
    {
        const uint64_t f = position + i;
        if (options.channels == 1)
            destination[i] = floatAt (f, 0);
        else
        {
            destination[2 * i] = floatAt (f, 0);
            destination[2 * i + 1] = floatAt (f, 1);
        }
    }
    position += n;
    framesRead += n;
    return n;
}

void RampSoundFile::seekFrame (uint64_t frame)
{
    // Seeks on a closed reader are ignored; a frame past the end is kept, and reads then return 0.
    if (openFlag)
        position = frame;
}

} // namespace qtx::test
