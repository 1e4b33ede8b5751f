/*
 * Serves the frames of one sample block inside an instrument file whose FILE it shares with other
 * readers. open checks the block header and that the whole block fits the file. readBlock then
 * seeks to this reader's own frame before every fread. readFrames16 and readFramesFloat pass
 * through only when the block's width matches.
 */
#include "engine/io/MEmbeddedSoundFile.h"

#include "platform/Files.h"

#include <algorithm>
#include <cstring>

bool MEmbeddedSoundFile::open (const std::string&, std::FILE* instrumentFile, int64_t position)
{
    // Cleared first so any failed open leaves isOpen false and no frames.
    openFlag = false;
    header = {};
    currentFrame = 0;
    if (instrumentFile == nullptr)
        return false;

    file = instrumentFile;
    blockPosition = position;

    MEmbeddedSampleHeader read {};
    if (! qtx::platform::seekTo (file, position) || std::fread (&read, 1, sizeof (read), file) != sizeof (read))
        return false;

    if (read.bytesPerSample != 2 && read.bytesPerSample != 4)
        return false;
    if (read.channels != 1 && read.channels != 2)
        return false;
    if (read.sampleRate <= 0 || read.frames < 0)
        return false;

    // The whole block must lie inside the file, so no read leaves it.
    const int64_t fileBytes = qtx::platform::fileSize (file);
    const int64_t dataStart = position + static_cast<int64_t> (sizeof (read));
    if (fileBytes < dataStart)
        return false;
    const int64_t bytesPerFrame = static_cast<int64_t> (read.channels) * read.bytesPerSample;
    // Divided rather than multiplied so a huge frame count cannot overflow. Example: stereo float
    // is 8 bytes a frame, so 1000 bytes after the header allow at most 125 frames.
    if (read.frames > (fileBytes - dataStart) / bytesPerFrame)
        return false;

    header = read;
    openFlag = true;
    return true;
}

uint64_t MEmbeddedSoundFile::readBlock (void* destination, uint64_t frameCount)
{
    const auto total = static_cast<uint64_t> (header.frames);
    if (! openFlag || destination == nullptr || currentFrame >= total)
        return 0;
    const uint64_t wanted = std::min (frameCount, total - currentFrame);
    // Data starts 24 bytes past the block, the header's size. Example: frame 10 of mono int16 is
    // at blockPosition + 44.
    const int64_t start = blockPosition + 24 + static_cast<int64_t> (currentFrame) * frameBytes();
    if (! qtx::platform::seekTo (file, start))
        return 0;

    const auto bytes = static_cast<std::size_t> (wanted * static_cast<uint64_t> (frameBytes()));
    // A short read ending mid-frame counts only whole frames, and currentFrame moves by those
    // alone.
    const uint64_t got = std::fread (destination, 1, bytes, file) / static_cast<std::size_t> (frameBytes());
    currentFrame += got;
    return got;
}

uint64_t MEmbeddedSoundFile::readFrames16 (int16_t* destination, uint64_t frameCount)
{
    return header.bytesPerSample == 2 ? readBlock (destination, frameCount) : 0;
}

uint64_t MEmbeddedSoundFile::readFramesFloat (float* destination, uint64_t frameCount)
{
    return header.bytesPerSample == 4 ? readBlock (destination, frameCount) : 0;
}

void MEmbeddedSoundFile::seekFrame (uint64_t frame)
{
    if (! openFlag)
        return;
    // A frame past the end clamps to the frame count, after which readBlock returns 0.
    currentFrame = std::min (frame, static_cast<uint64_t> (header.frames));
    qtx::platform::seekTo (file, blockPosition + 24 + static_cast<int64_t> (currentFrame) * frameBytes());
}

const std::string& MEmbeddedSoundFile::getFileName()
{
    // getPath returns nameString itself, so this cuts it in place to what follows its last
    // backslash; without one it stays unchanged.
    const auto& fullPath = getPath();
    const auto slash = fullPath.rfind ('\\');
    if (slash != std::string::npos)
        nameString = fullPath.substr (slash + 1);
    return nameString;
}
