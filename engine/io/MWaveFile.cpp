/*
 * Reads integer PCM from RIFF/WAVE files. open parses the chunks into format, data and loop
 * fields, then leaves the file at the first data byte. Reads ask framesAvailable how many frames
 * remain and pull whole frames through readRaw in pieces that fit the calling thread's scratch
 * buffer. They then convert those frames to int16 or float; 16-bit data reaches int16 destinations
 * directly. currentFrame mirrors the file position in frames, so a read must follow a successful
 * open or seekFrame, and each read keeps the two in step.
 */
#include "engine/io/MWaveFile.h"

#include "platform/Files.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

// readRaw copies 16-bit little-endian samples unchanged into int16 memory, which is only correct
// on a little-endian host; the other widths are assembled byte by byte.
static_assert (__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "16-bit data is read straight into int16 memory");

namespace
{
// One buffer per thread that reads WAV files: the loader thread of one
// instrument and the streaming thread serving another convert at the same
// time. Allocated on a thread's first open or read, freed when it ends.
thread_local std::unique_ptr<uint8_t[]> waveScratchBuffer;

uint8_t* threadScratchBuffer()
{
    // The allocation is nothrow, so a null buffer means it failed; callers then give up, and the
    // next call on this thread tries to allocate again.
    if (waveScratchBuffer == nullptr)
        waveScratchBuffer.reset (new (std::nothrow) uint8_t[kWaveScratchBufferBytes]);
    return waveScratchBuffer.get();
}

uint16_t readU16 (const uint8_t* p) { return static_cast<uint16_t> (p[0] | (p[1] << 8)); }

uint32_t readU32 (const uint8_t* p)
{
    return static_cast<uint32_t> (p[0]) | (static_cast<uint32_t> (p[1]) << 8)
         | (static_cast<uint32_t> (p[2]) << 16) | (static_cast<uint32_t> (p[3]) << 24);
}

int32_t readI32 (const uint8_t* p) { return static_cast<int32_t> (readU32 (p)); }

// Sign-extends from bit 23: bytes FF FF FF give 0xFFFFFF, bit 23 is set, and 0xFFFFFF - 0x1000000
// = -1.
int32_t readI24 (const uint8_t* p)
{
    int32_t v = static_cast<int32_t> (p[0] | (p[1] << 8) | (p[2] << 16));
    return (v & 0x800000) != 0 ? v - 0x1000000 : v;
}

bool idIs (const uint8_t* p, const char* id) { return std::memcmp (p, id, 4) == 0; }

std::size_t readBytes (std::FILE* file, void* destination, std::size_t count)
{
    // A zero-byte request returns 0 without touching the file.
    return count == 0 ? 0 : std::fread (destination, 1, count, file);
}

// Converts `samples` stored samples of `bytesPerSample` bytes each.
void convertTo16 (const uint8_t* in, int16_t* out, uint64_t samples, int bytesPerSample)
{
    // There is no 2-byte case because readFrames16 copies 16-bit data itself; any other width
    // leaves the output untouched.
    switch (bytesPerSample)
    {
        case 1:
            for (uint64_t i = 0; i < samples; ++i)
                out[i] = static_cast<int16_t> ((in[i] - 128) * 256);
            break;
        case 3:
            for (uint64_t i = 0; i < samples; ++i)
                out[i] = static_cast<int16_t> (readI24 (in + 3 * i) / 256);
            break;
        case 4:
            // Same rule as 24-bit: drop the low bits, truncating toward zero,
            // so 24-bit material in a 32-bit container reads identically.
            for (uint64_t i = 0; i < samples; ++i)
                out[i] = static_cast<int16_t> (readI32 (in + 4 * i) / 65536);
            break;
        default:
            break;
    }
}

void convertToFloat (const uint8_t* in, float* out, uint64_t samples, int bytesPerSample)
{
    switch (bytesPerSample)
    {
        case 1:
            for (uint64_t i = 0; i < samples; ++i)
                out[i] = static_cast<float> (in[i] - 128) / 128.0f;
            break;
        case 2:
            for (uint64_t i = 0; i < samples; ++i)
                out[i] = static_cast<float> (static_cast<int16_t> (readU16 (in + 2 * i))) / 32768.0f;
            break;
        case 3:
            for (uint64_t i = 0; i < samples; ++i)
                out[i] = static_cast<float> (readI24 (in + 3 * i)) / 8388608.0f;
            break;
        case 4:
            for (uint64_t i = 0; i < samples; ++i)
                out[i] = static_cast<float> (readI32 (in + 4 * i)) * (1.0f / 2147483648.0f);
            break;
        default:
            break;
    }
}

// The smpl chunk has a fixed 36-byte part, with the root key at byte 12 and the loop count at byte
// 28. Loop records of 24 bytes follow it.
constexpr std::size_t kSamplerHeaderBytes = 36;
constexpr std::size_t kLoopRecordBytes = 24;
} // namespace

MWaveFile::~MWaveFile()
{
    close();
}

// Restores the values a reader reports before a successful parse: 44100 Hz, stereo, no frames, no
// sampler data.
void MWaveFile::resetFormat()
{
    dataOffset = 0;
    sampleRate = 44100;
    channels = 2;
    samplerChunkSeen = false;
    loopSeen = false;
    bytesPerSample = 0;
    loopStart = 0;
    loopEnd = 0;
    blockAlignment = 0;
    riffSize = 0;
    frames = 0;
    rootKey = 0;
    currentFrame = 0;
}

bool MWaveFile::open (const std::string& newPath, std::FILE*, int64_t)
{
    // Closing first keeps a second open from holding on to the previous handle.
    close();
    resetFormat();
    path = newPath;

    file = openFileUtf8 (path);
    if (file == nullptr)
        return false;

    // The scratch buffer is claimed here, so a thread that cannot get one fails at open rather
    // than during a later conversion.
    if (! parse (qtx::platform::fileSize (file)) || threadScratchBuffer() == nullptr)
    {
        std::fclose (file);
        file = nullptr;
        resetFormat();
        return false;
    }

    // The file stands at the first data byte, which matches currentFrame 0.
    qtx::platform::seekTo (file, dataOffset);
    currentFrame = 0;
    openFlag = true;
    return true;
}

bool MWaveFile::parse (int64_t fileBytes)
{
    uint8_t header[12];
    if (! qtx::platform::seekTo (file, 0) || readBytes (file, header, 12) != 12)
        return false;
    if (! idIs (header, "RIFF") || ! idIs (header + 8, "WAVE"))
        return false;
    // riffSize counts the bytes after the 8-byte "RIFF" header.
    riffSize = readU32 (header + 4);

    // Sizes are unsigned 32-bit and every step moves forward by at least the
    // 8-byte header, so the walk ends at the RIFF size or the file's end.
    uint64_t dataBytes = 0;
    int64_t position = 12;
    // position - 8 is how much of the RIFF body has been walked. With a 24-byte fmt chunk and a
    // data chunk of D bytes, position goes 12, 36, 44 + D, and 44 + D - 8 equals riffSize.
    while (static_cast<uint64_t> (position - 8) < riffSize)
    {
        // A negative file size means unknown, and then only riffSize bounds the walk.
        if (fileBytes >= 0 && position + 8 > fileBytes)
            break;
        uint8_t chunk[8];
        // A truncated trailing header ends the walk but keeps the chunks already found.
        if (! qtx::platform::seekTo (file, position) || readBytes (file, chunk, 8) != 8)
            break;

        const uint32_t size = readU32 (chunk + 4);
        const int64_t bodyStart = position + 8;
        int64_t next = bodyStart + size;

        if (idIs (chunk, "fmt "))
        {
            if (! readFormatChunk (size))
                return false;
        }
        else if (idIs (chunk, "data"))
        {
            // Frames need the block alignment, so the format must come first.
            if (blockAlignment == 0)
                return false;
            dataOffset = bodyStart;
            dataBytes = size;
            // The data is clipped to the bytes present. A 1000-byte data chunk starting at byte 44
            // of a 544-byte file keeps 500 bytes.
            if (fileBytes >= 0)
                dataBytes = std::min<uint64_t> (dataBytes, static_cast<uint64_t> (std::max<int64_t> (0, fileBytes - bodyStart)));
        }
        else if (idIs (chunk, "smpl"))
        {
            // A short or odd sampler chunk never fails the open.
            readSamplerChunk (size);
        }
        else if (idIs (chunk, "inst") && size == 7)
        {
            // Writers pad this odd-sized chunk; other odd chunks are followed unpadded.
            next = bodyStart + 8;
        }

        if (next <= position)
            break;
        position = next;
    }

    // A partial trailing frame is dropped: 1002 bytes at alignment 4 give 250 frames. A file
    // without a data chunk opens with 0 frames.
    frames = blockAlignment != 0 ? dataBytes / blockAlignment : 0;
    return true;
}

bool MWaveFile::readFormatChunk (uint32_t size)
{
    uint8_t fmt[16];
    // Only the first 16 bytes are read; the walk moves past any extension using the chunk's size.
    if (size < sizeof (fmt) || readBytes (file, fmt, sizeof (fmt)) != sizeof (fmt))
        return false;

    const uint16_t formatTag = readU16 (fmt);
    const uint16_t channelCount = readU16 (fmt + 2);
    const uint32_t rate = readU32 (fmt + 4);
    uint16_t alignment = readU16 (fmt + 12);
    const uint16_t bits = readU16 (fmt + 14);

    if (formatTag != 1 || channelCount < 1 || channelCount > 2)
        return false;
    // The rate must fit the int32 that getSampleRate returns.
    if (rate == 0 || rate > 0x7fffffffu)
        return false;
    if (bits != 8 && bits != 16 && bits != 24 && bits != 32)
        return false;

    const int sampleBytes = bits / 8;
    // A zero alignment is derived; stereo 24-bit gives 2 * 24 / 8 = 6.
    if (alignment == 0)
        alignment = static_cast<uint16_t> (channelCount * bits / 8);
    // Reads size their destinations as channels x sample bytes per frame.
    if (alignment != channelCount * sampleBytes)
        return false;

    // Fields are set only after every check passes, so a rejected chunk changes nothing.
    channels = channelCount;
    sampleRate = static_cast<int32_t> (rate);
    blockAlignment = alignment;
    bytesPerSample = sampleBytes;
    return true;
}

void MWaveFile::readSamplerChunk (uint32_t size)
{
    // Zero-filled so that a chunk shorter than 36 bytes reads its missing fields as 0.
    uint8_t smpl[kSamplerHeaderBytes] = {};
    readBytes (file, smpl, std::min<std::size_t> (size, kSamplerHeaderBytes));

    // A later smpl chunk replaces what an earlier one set.
    samplerChunkSeen = true;
    rootKey = smpl[12];
    loopSeen = false;
    loopStart = 0;
    loopEnd = 0;

    // Only the first loop is used; a count larger than the chunk holds is damage.
    const uint32_t loopCount = readU32 (smpl + 28);
    // A 60-byte chunk holds (60 - 36) / 24 = 1 record; a 50-byte chunk holds none.
    const uint64_t recordsInChunk = size > kSamplerHeaderBytes ? (size - kSamplerHeaderBytes) / kLoopRecordBytes : 0;
    if (loopCount == 0 || recordsInChunk == 0)
        return;

    uint8_t loop[kLoopRecordBytes];
    if (readBytes (file, loop, sizeof (loop)) != sizeof (loop))
        return;
    loopSeen = true;
    // The first record's values at bytes 8 and 12 are kept as they are.
    loopStart = readI32 (loop + 8);
    loopEnd = readI32 (loop + 12);
}

void MWaveFile::reopen()
{
    // Reparses the whole file, so the format is read again and the reader returns to frame 0.
    if (! openFlag)
        open (path, nullptr, 0);
}

// The format fields stay as they are, so getters still answer after close; open resets them.
void MWaveFile::close()
{
    if (file != nullptr)
        std::fclose (file);
    file = nullptr;
    openFlag = false;
}

uint64_t MWaveFile::framesAvailable (uint64_t requested) const
{
    if (file == nullptr || currentFrame >= frames)
        return 0;
    // At frame 240 of 250, a request for 64 frames gets 10.
    return std::min (requested, frames - currentFrame);
}

uint64_t MWaveFile::readRaw (void* destination, uint64_t frameCount)
{
    // frameCount never exceeds pieceLimit, so at most kWaveScratchBufferBytes bytes are asked for.
    const auto wanted = static_cast<std::size_t> (frameCount * blockAlignment);
    const auto got = readBytes (file, destination, wanted);
    const uint64_t whole = got / blockAlignment;
    if (got != wanted)
        qtx::platform::seekTo (file, dataOffset + static_cast<int64_t> ((currentFrame + whole) * blockAlignment));
    currentFrame += whole;
    return whole;
}

uint64_t MWaveFile::readFrames16 (int16_t* destination, uint64_t frameCount)
{
    uint64_t remaining = framesAvailable (frameCount);
    if (remaining == 0 || destination == nullptr)
        return 0;

    uint8_t* scratch = nullptr;
    // Only widths other than 16-bit need the scratch buffer.
    if (bytesPerSample != 2 && (scratch = threadScratchBuffer()) == nullptr)
        return 0;

    const uint64_t samplesPerFrame = channels == 1 ? 1 : 2;
    // Stereo 24-bit (alignment 6) gives 44100 frames per piece; mono 8-bit gives 264600.
    const uint64_t pieceLimit = kWaveScratchBufferBytes / blockAlignment;
    uint64_t delivered = 0;
    while (remaining > 0)
    {
        const uint64_t piece = std::min (remaining, pieceLimit);
        uint64_t got;
        if (bytesPerSample == 2)
        {
            got = readRaw (destination, piece);
        }
        else
        {
            got = readRaw (scratch, piece);
            // Only the frames actually read are converted.
            convertTo16 (scratch, destination, got * samplesPerFrame, bytesPerSample);
        }
        delivered += got;
        // A short piece ends the request, and delivered then counts only what arrived.
        if (got < piece)
            break;
        destination += piece * samplesPerFrame;
        remaining -= piece;
    }
    return delivered;
}

uint64_t MWaveFile::readFramesFloat (float* destination, uint64_t frameCount)
{
    uint64_t remaining = framesAvailable (frameCount);
    if (remaining == 0 || destination == nullptr)
        return 0;

    // Every width goes through the scratch buffer, since none is stored as float.
    uint8_t* scratch = threadScratchBuffer();
    if (scratch == nullptr)
        return 0;

    const uint64_t samplesPerFrame = channels == 1 ? 1 : 2;
    const uint64_t pieceLimit = kWaveScratchBufferBytes / blockAlignment;
    uint64_t delivered = 0;
    while (remaining > 0)
    {
        const uint64_t piece = std::min (remaining, pieceLimit);
        const uint64_t got = readRaw (scratch, piece);
        convertToFloat (scratch, destination, got * samplesPerFrame, bytesPerSample);
        delivered += got;
        if (got < piece)
            break;
        destination += piece * samplesPerFrame;
        remaining -= piece;
    }
    return delivered;
}

void MWaveFile::seekFrame (uint64_t frame)
{
    if (! openFlag || file == nullptr)
        return;
    // A frame past the end is clamped to the end, so reads then return 0.
    currentFrame = std::min (frame, frames);
    qtx::platform::seekTo (file, dataOffset + static_cast<int64_t> (currentFrame * blockAlignment));
}

const std::string& MWaveFile::getFileName()
{
    const auto& fullPath = getPath();
    const auto slash = fullPath.rfind ('\\');
    if (slash != std::string::npos)
        nameString = fullPath.substr (slash + 1);
    return nameString;
}
