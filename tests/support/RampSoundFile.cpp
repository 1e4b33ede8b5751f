#include "tests/support/RampSoundFile.h"

namespace qtx::test
{

RampSoundFile::RampSoundFile (const Options& o) : options (o)
{
    nameString = "ramp.wav";
}

bool RampSoundFile::open (const std::string&, std::FILE*, int64_t)
{
    openFlag = ! options.failOpen;
    position = 0;
    return openFlag;
}

void RampSoundFile::reopen()
{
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
    if (! openFlag || position >= options.frames)
        return 0;
    const uint64_t left = options.frames - position;
    return wanted < left ? wanted : left;
}

uint64_t RampSoundFile::readFrames16 (int16_t* destination, uint64_t frameCount)
{
    const uint64_t n = available (frameCount);
    for (uint64_t i = 0; i < n; ++i)
    {
        const uint64_t f = position + i;
        if (options.channels == 1)
            destination[i] = left16 (f);
        else
        {
            destination[2 * i] = left16 (f);
            destination[2 * i + 1] = right16 (f);
        }
    }
    position += n;
    framesRead += n;
    return n;
}

uint64_t RampSoundFile::readFramesFloat (float* destination, uint64_t frameCount)
{
    if (options.int16Only)
        return 0;
    const uint64_t n = available (frameCount);
    for (uint64_t i = 0; i < n; ++i)
    {
        const uint64_t f = position + i;
        if (options.channels == 1)
            destination[i] = leftValue (f);
        else
        {
            destination[2 * i] = leftValue (f);
            destination[2 * i + 1] = rightValue (f);
        }
    }
    position += n;
    framesRead += n;
    return n;
}

void RampSoundFile::seekFrame (uint64_t frame)
{
    if (openFlag)
        position = frame;
}

} // namespace qtx::test
