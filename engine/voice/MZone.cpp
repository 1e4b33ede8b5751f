/*
 * Opens a sample through a reader, either embedded in an instrument file or a standalone WAV file,
 * and derives default zone settings from what the reader reports. It then loads int16 or float
 * memory: the whole sample, or for a streamed zone one preload block. Envelope, gain and pan
 * coefficients are computed from zone and group settings and stored in relaxed atomics that voices
 * read. For streaming, readStreamBlock fills fixed-length blocks with loops unrolled and their
 * ends crossfaded from the pre-loop buffer, and streamPositionAfter predicts the same next file
 * position without reading. Each routine that reads reopens the reader and closes it again when
 * done.
 */
#include "engine/voice/MZone.h"

#include "engine/MGroup.h"
#include "engine/MInstrument.h"
#include "engine/io/MEmbeddedSoundFile.h"
#include "engine/io/MSoundFile.h"
#include "engine/io/MWaveFile.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

MZone::MZone (MInstrument* engine, const std::string& path, std::shared_ptr<std::FILE> file, int64_t blockPosition)
    : owner (engine),
      streaming (engine->settings.diskStreaming != 0),
      int16 (engine->settings.sixteenBitSamples != 0),
      preloadFrames (engine->getStreamHalfFrames())
{
    // Zeroed so that fields adoptReader does not set, such as startFrame, decayMs, volumeDb, pan
    // and loopCrossfade, start at 0.
    std::memset (&settings, 0, sizeof (settings));
    openSoundFile (path, std::move (file), blockPosition);
}

MZone::MZone (MInstrument* engine, std::unique_ptr<MSoundFile> newReader)
    : owner (engine),
      streaming (engine->settings.diskStreaming != 0),
      int16 (engine->settings.sixteenBitSamples != 0),
      preloadFrames (engine->getStreamHalfFrames())
{
    std::memset (&settings, 0, sizeof (settings));
    // A null reader leaves the zone closed, with no memory and isOpen false.
    if (newReader != nullptr)
        adoptReader (std::move (newReader), std::string(), 0);
}

MZone::~MZone()
{
    // Voices are stopped first so that none reads the memory or reader while they are freed below.
    if (owner != nullptr)
        owner->silenceAllVoices();
    memoryFloat.reset();
    memory16.reset();
    // The reader goes before instrumentFile, since an embedded reader reads through that file
    // handle.
    reader.reset();
    instrumentFile.reset();
}

bool MZone::openSoundFile (const std::string& path, std::shared_ptr<std::FILE> file, int64_t blockPosition)
{
    // The old reader is dropped before instrumentFile is replaced, so it never outlives the handle
    // it reads from.
    reader.reset();
    instrumentFile = std::move (file);
    std::unique_ptr<MSoundFile> made;
    if (instrumentFile != nullptr)
        made = std::make_unique<MEmbeddedSoundFile>();
    else
        made = std::make_unique<MWaveFile>();
    adoptReader (std::move (made), path, blockPosition);
    // open is set only by adoptReader.
    return open;
}

void MZone::adoptReader (std::unique_ptr<MSoundFile> newReader, const std::string& path, int64_t blockPosition)
{
    // Cleared first so that every early return below leaves the zone closed and without memory.
    open = false;
    memoryFloat.reset();
    memory16.reset();
    memoryFrames = 0;
    reader = std::move (newReader);

    if (! reader->open (path, instrumentFile.get(), blockPosition))
        return;
    const uint64_t frames = reader->getNumFrames();
    // A sample without frames would give an end frame of 2^64 - 1.
    if (frames == 0 || reader->getNumChannels() < 1 || reader->getSampleRate() <= 0)
    {
        reader->close();
        return;
    }
    mono = reader->getNumChannels() == 1;
    sampleRate = reader->getSampleRate();

    // The last frame index: 1000 frames give an endFrame of 999.
    settings.endFrame = frames - 1;
    settings.loopMode = 0;
    settings.attackMs = 0.0f;
    settings.sustainDb = 0.0f;
    settings.releaseMs = 100.0f;
    // Loop mode 2 is the only mode loopsAt honours; without a loop, the loop region spans the
    // whole sample.
    if (reader->hasLoop())
    {
        settings.loopMode = 2;
        settings.loopStart = static_cast<uint64_t> (reader->getLoopStart());
        settings.loopEnd = static_cast<uint64_t> (reader->getLoopEnd());
    }
    else
    {
        settings.loopStart = 0;
        settings.loopEnd = settings.endFrame;
    }
    // Without a sampler chunk, rootKey keeps whatever value it held.
    if (reader->hasSamplerChunk())
        settings.rootKey = static_cast<int8_t> (reader->getRootKey());

    if (streaming)
        preloadStream();
    else
        loadWholeSample();
    // Runs after the envelope fields above are set, since the coefficients are derived from them.
    updateCoefficients();
    open = memoryFrames > 0;
}

void MZone::allocateMemory (uint64_t frames)
{
    memoryFloat.reset();
    memory16.reset();
    memoryFrames = 0;
    // The division detects a wrapped product; with at most 2 channels it catches frame counts near
    // 2^64.
    const uint64_t values = frames * static_cast<uint64_t> (getChannels());
    if (frames == 0 || values / static_cast<uint64_t> (getChannels()) != frames)
        return;
    // A sample too large for memory leaves the zone closed rather than throwing.
    if (int16)
        memory16.reset (new (std::nothrow) int16_t[values]());
    else
        memoryFloat.reset (new (std::nothrow) float[values]());
    // A failed nothrow allocation gives null, so memoryFrames stays 0 and adoptReader leaves the
    // zone closed.
    if (memory16 != nullptr || memoryFloat != nullptr)
        memoryFrames = frames;
}

void MZone::preloadStream()
{
    if (reader == nullptr)
        return;
    // Reopened because adoptReader and every reading routine close the reader after use.
    reader->reopen();
    if (! reader->isOpen())
        return;
    // A preload length of 0 or less allocates nothing, and no block is read.
    allocateMemory (preloadFrames > 0 ? static_cast<uint64_t> (preloadFrames) : 0);
    if (memoryFrames > 0)
        readStreamBlock (settings.startFrame, int16 ? static_cast<void*> (memory16.get()) : static_cast<void*> (memoryFloat.get()));
    reader->close();
}

void MZone::setPreloadFrames (int32_t frames)
{
    if (frames == preloadFrames)
        return;
    preloadFrames = frames;
    // Unstreamed memory holds the whole sample, so the preload length does not affect it.
    if (streaming)
        preloadStream();
}

void MZone::loadWholeSample()
{
    if (reader == nullptr || ! reader->isOpen())
        return;
    reader->seekFrame (0);
    allocateMemory (reader->getNumFrames());
    if (memory16 != nullptr)
        reader->readFrames16 (memory16.get(), memoryFrames);
    else if (memoryFloat != nullptr)
        reader->readFramesFloat (memoryFloat.get(), memoryFrames);
    reader->close();
}

void MZone::getFrame (int64_t index, float& left, float& right) const noexcept
{
    left = right = 0.0f;
    int64_t limit = static_cast<int64_t> (memoryFrames);
    // For a streamed zone, only the first preloadFrames frames count as valid, even if
    // memoryFrames is larger.
    if (streaming && preloadFrames < limit)
        limit = preloadFrames;
    if (limit <= 0)
        return;
    // Clamped rather than rejected: with a 256-frame limit, index 500 reads frame 255 and index -3
    // reads frame 0.
    if (index >= limit)
        index = limit - 1;
    if (index < 0)
        index = 0;
    const int channels = getChannels();
    if (memory16 != nullptr)
    {
        const int16_t* p = memory16.get() + index * channels;
        // Scales int16 to the float range -1 to just under 1.
        left = static_cast<float> (p[0]) * (1.0f / 32768.0f);
        right = channels == 1 ? left : static_cast<float> (p[1]) * (1.0f / 32768.0f);
    }
    else if (memoryFloat != nullptr)
    {
        const float* p = memoryFloat.get() + index * channels;
        left = p[0];
        right = channels == 1 ? left : p[1];
    }
}

void MZone::updateCoefficients() noexcept
{
    // Without an owner a rate of 44100 is used; without a group every scale is neutral and group
    // gain and pan are 0.
    const float fs = owner != nullptr ? owner->getSampleRate() : 44100.0f;
    const MGroupSettings* g = group != nullptr ? &group->settings : nullptr;
    const float attackScale = g != nullptr ? qtx::loadShared (g->attackScale) : 1.0f;
    const float decayScale = g != nullptr ? qtx::loadShared (g->decayScale) : 1.0f;
    const float sustainScale = g != nullptr ? qtx::loadShared (g->sustainScale) : 1.0f;
    const float releaseScale = g != nullptr ? qtx::loadShared (g->releaseScale) : 1.0f;
    const float groupGainDb = g != nullptr ? qtx::loadShared (g->gainDb) : 0.0f;
    const float groupPan = g != nullptr ? qtx::loadShared (g->pan) : 0.0f;

    const float ta = attackScale * settings.attackMs;
    // One-pole coefficient 1 - exp(-1/N), where N is the time in samples: 10 ms at 48000 Hz is 480
    // samples, giving about 0.00208. A time of 0 or less gives 1, an instant attack.
    attackCoefficient.store (ta > 0.0f ? 1.0f - std::exp (-1.0f / (ta * fs / 1000.0f)) : 1.0f, std::memory_order_relaxed);

    // Each unit of sustain scale above 1 adds 30 dB, and the result is capped at 0 dB. For
    // example, -6 dB with a scale of 0.5 gives -21 dB, a level of about 0.089.
    const float s = std::min (0.0f, settings.sustainDb + (sustainScale - 1.0f) * 30.0f);
    sustainLevel.store (std::pow (10.0f, s / 20.0f), std::memory_order_relaxed);

    float td = decayScale * settings.decayMs;
    // A sustain below full level with no decay time would get a coefficient of 0 and never decay,
    // so it gets 1 ms instead.
    if (s < 0.0f && td == 0.0f)
        td = 1.0f;
    decayCoefficient.store (td > 0.0f ? 1.0f - std::exp (-1.0f / (td * fs / 1000.0f)) : 0.0f, std::memory_order_relaxed);

    float tr = releaseScale * settings.releaseMs;
    // A release time of zero is kept only in loop mode 1, where it yields a coefficient of 0;
    // every other mode gets at least 1 ms.
    if (tr <= 0.0f && settings.loopMode != 1)
        tr = 1.0f;
    releaseCoefficient.store (tr > 0.0f ? 1.0f - std::exp (-1.0f / (tr * fs / 1000.0f)) : 0.0f, std::memory_order_relaxed);

    float volume;
    if (g == nullptr)
        volume = std::pow (10.0f, settings.volumeDb / 20.0f);
    else if (groupGainDb <= -30.0f)
        volume = 0.0f;
    else
        volume = std::pow (10.0f, (groupGainDb + settings.volumeDb) / 20.0f);
    // A corrupt record must not make every later sample of the voice NaN.
    if (! std::isfinite (volume))
        volume = 0.0f;
    volumeGain.store (volume, std::memory_order_relaxed);

    float pan = settings.pan + groupPan;
    if (! std::isfinite (pan))
        pan = 0.0f;
    pan = std::clamp (pan, -1.0f, 1.0f);
    // The side the pan points to stays at 1 and the other falls linearly: pan -0.25 gives a left
    // gain of 1 and a right gain of 0.75.
    if (pan <= 0.0f)
    {
        leftPanGain.store (1.0f, std::memory_order_relaxed);
        rightPanGain.store (std::fabs (pan + 1.0f), std::memory_order_relaxed);
    }
    else
    {
        rightPanGain.store (1.0f, std::memory_order_relaxed);
        leftPanGain.store (std::fabs (1.0f - pan), std::memory_order_relaxed);
    }
    // Tells the owner after all seven values are stored.
    if (owner != nullptr)
        owner->noteZoneCoefficientsChanged();
}

void MZone::clampLoopPoints()
{
    if (reader == nullptr)
        return;
    const uint64_t frames = reader->getNumFrames();
    if (frames == 0)
        return;
    MZoneSettings& z = settings;
    // The end is clamped first, because the start is then kept below it. With 1000 frames, an
    // endFrame of 5000 becomes 999 and a startFrame of 999 becomes 998.
    if (z.endFrame >= frames)
        z.endFrame = frames - 1;
    if (z.startFrame >= frames)
        z.startFrame = frames - 1;
    if (z.endFrame == 0)
        z.endFrame = 1;
    if (z.startFrame >= z.endFrame)
        z.startFrame = z.endFrame - 1;
    // The loop is kept inside the start and end range, with loopStart strictly below loopEnd.
    if (z.loopEnd > z.endFrame)
        z.loopEnd = z.endFrame;
    if (z.loopStart < z.startFrame)
        z.loopStart = z.startFrame;
    if (z.loopEnd == 0)
        z.loopEnd = 1;
    if (z.loopStart >= z.loopEnd)
        z.loopStart = z.loopEnd - 1;

    // The preload is crossfaded through the pre-loop buffer, so that is filled first.
    fillPreLoopBuffer();
    if (streaming)
        preloadStream();
}

void MZone::fillPreLoopBuffer()
{
    // With crossfade off, the buffer keeps its previous contents.
    if (settings.loopCrossfade == 0)
        return;
    std::memset (preLoop, 0, sizeof (preLoop));
    // A loop starting within the first 4000 frames leaves the buffer zeroed, so its loop end fades
    // toward silence.
    if (settings.loopStart < static_cast<uint64_t> (kPreLoopFrames) || reader == nullptr)
        return;
    reader->reopen();
    if (! reader->isOpen())
        return;
    // Reads the 4000 frames that end just before loopStart.
    reader->seekFrame (settings.loopStart - kPreLoopFrames);
    if (reader->readFramesFloat (preLoop, kPreLoopFrames) == 0)
    {
        // Readers that hold int16 samples deliver nothing to a float read.
        int16_t values[kPreLoopFrames * 2];
        reader->seekFrame (settings.loopStart - kPreLoopFrames);
        const uint64_t got = reader->readFrames16 (values, kPreLoopFrames);
        // Converts got frames times the channel count of interleaved values.
        for (uint64_t i = 0; i < got * static_cast<uint64_t> (getChannels()); ++i)
            preLoop[i] = static_cast<float> (values[i]) * (1.0f / 32768.0f);
    }
    reader->close();
}

uint64_t MZone::readFrames (void* buffer, uint64_t count, uint64_t frameOffset)
{
    if (reader == nullptr || buffer == nullptr || count == 0)
        return 0;
    // The offset is in frames and is converted to interleaved values for the pointer arithmetic.
    const uint64_t offset = frameOffset * static_cast<uint64_t> (getChannels());
    if (int16)
        return reader->readFrames16 (static_cast<int16_t*> (buffer) + offset, count);
    return reader->readFramesFloat (static_cast<float*> (buffer) + offset, count);
}

void MZone::applyLoopCrossfade (void* buffer, uint64_t frameIndex, uint64_t count) noexcept
{
    if (buffer == nullptr || count == 0)
        return;
    if (count > static_cast<uint64_t> (kPreLoopFrames))
        count = kPreLoopFrames;
    const int channels = getChannels();
    // Aligns the faded frames with the last count pre-loop frames, so the final faded frame
    // matches the frame just before loopStart and the jump back to loopStart continues smoothly.
    const uint64_t first = static_cast<uint64_t> (kPreLoopFrames) - count;
    for (uint64_t i = 0; i < count; ++i)
    {
        // The weight rises from 0 toward 1: with count 4 it is 0, 0.25, 0.5 and 0.75, so the first
        // frame is unchanged and the last is mostly pre-loop.
        const float b = static_cast<float> (i) / static_cast<float> (count);
        for (int c = 0; c < channels; ++c)
        {
            const uint64_t at = (frameIndex + i) * static_cast<uint64_t> (channels) + static_cast<uint64_t> (c);
            const float p = preLoop[(first + i) * static_cast<uint64_t> (channels) + static_cast<uint64_t> (c)];
            if (int16)
            {
                int16_t* values = static_cast<int16_t*> (buffer);
                // The faded buffer part is truncated to int before the pre-loop part, scaled to
                // int16 range, is added; the sum is clamped to int16.
                const int faded = static_cast<int> (static_cast<float> (values[at]) * (1.0f - b));
                const float sum = static_cast<float> (faded) + p * 32768.0f * b;
                values[at] = static_cast<int16_t> (std::clamp (static_cast<int> (sum), -32768, 32767));
            }
            else
            {
                float* values = static_cast<float*> (buffer);
                values[at] = values[at] * (1.0f - b) + p * b;
            }
        }
    }
}

bool MZone::loopsAt (uint64_t position) const noexcept
{
    return settings.loopMode == 2 && settings.loopStart < settings.loopEnd && position <= settings.loopEnd;
}

uint64_t MZone::streamPositionAfter (uint64_t position, uint64_t frames) const noexcept
{
    // Frames before the loop end are used up first, then the remainder wraps in the loop. Loop 100
    // to 200, position 150 and 300 frames: 50 to the end, 250 % 100 = 50, giving 150.
    if (loopsAt (position) && position + frames > settings.loopEnd)
    {
        const uint64_t length = settings.loopEnd - settings.loopStart;
        const uint64_t beforeEnd = settings.loopEnd - position;
        return settings.loopStart + (frames - beforeEnd) % length;
    }
    return position + frames;
}

uint64_t MZone::readStreamBlock (uint64_t position, void* buffer)
{
    // With nothing to read into, the position is returned unchanged.
    if (reader == nullptr || buffer == nullptr || preloadFrames <= 0)
        return position;
    const uint64_t n = static_cast<uint64_t> (preloadFrames);
    const bool crossfade = settings.loopCrossfade != 0;
    const uint64_t fade = kPreLoopFrames;
    reader->reopen();
    reader->seekFrame (position);

    uint64_t next = position;
    // The same condition as streamPositionAfter, so both agree on where the next block starts.
    if (loopsAt (position) && position + n > settings.loopEnd)
    {
        // The loop lies in this block: the frames before its end, whole loop
        // copies, then the start of one more copy. They add up to n frames.
        const uint64_t length = settings.loopEnd - settings.loopStart;
        const uint64_t beforeEnd = settings.loopEnd - position;
        // For example, a block of 1024 frames, 24 before the end and a loop of 300 frames gives 3
        // copies and a rest of 100: 24 + 900 + 100 = 1024.
        const uint64_t copies = (n - beforeEnd) / length;
        const uint64_t rest = (n - beforeEnd) % length;
        uint64_t at = 0;
        if (beforeEnd > 0)
        {
            readFrames (buffer, beforeEnd, 0);
            if (crossfade)
            {
                const uint64_t count = std::min (beforeEnd, fade);
                // Fades the last frames before the loop end, just as every full loop copy is
                // faded.
                applyLoopCrossfade (buffer, beforeEnd - count, count);
            }
            at = beforeEnd;
        }
        // The loop is read once and its other copies are made in memory, so
        // a loop of a few frames costs what a long one does, not a seek and
        // a read per copy. Every whole copy is the same frames with the same
        // fade; the start of one more copy that ends the block has no fade.
        uint64_t copied = 0;
        if (copies > 0)
        {
            reader->seekFrame (settings.loopStart);
            if (readFrames (buffer, length, at) == length)
            {
                const size_t frameBytes = static_cast<size_t> (getChannels()) * (int16 ? sizeof (int16_t) : sizeof (float));
                auto* bytes = static_cast<uint8_t*> (buffer);
                auto frameAt = [&] (uint64_t frame) { return bytes + static_cast<size_t> (frame) * frameBytes; };
                // The rest is copied before the first copy is crossfaded, which is why the final
                // partial copy has no fade.
                if (rest > 0)
                    std::memcpy (frameAt (at + copies * length), frameAt (at), static_cast<size_t> (rest) * frameBytes);
                if (crossfade)
                {
                    const uint64_t count = std::min (length, fade);
                    applyLoopCrossfade (buffer, at + length - count, count);
                }
                // Doubles what has been filled on each pass: with 5 copies, copied goes 1, 2, 4,
                // 5. The source and destination never overlap, since more never exceeds copied.
                for (copied = 1; copied < copies;)
                {
                    const uint64_t more = std::min (copied, copies - copied);
                    std::memcpy (frameAt (at + copied * length), frameAt (at), static_cast<size_t> (more * length) * frameBytes);
                    copied += more;
                }
                next = settings.loopStart + rest;
            }
            else
            {
                // A read that falls short (a damaged file) leaves each copy
                // what the buffer held: the copies are read one by one.
                if (crossfade)
                {
                    const uint64_t count = std::min (length, fade);
                    applyLoopCrossfade (buffer, at + length - count, count);
                }
                at += length;
                for (uint64_t k = 1; k < copies; ++k)
                {
                    reader->seekFrame (settings.loopStart);
                    readFrames (buffer, length, at);
                    if (crossfade)
                    {
                        const uint64_t count = std::min (length, fade);
                        applyLoopCrossfade (buffer, at + length - count, count);
                    }
                    at += length;
                }
            }
        }
        // Reached when there are no whole copies, or after the frame-by-frame path: reads the rest
        // from loopStart, and next advances only by the frames actually read.
        if (copied == 0)
        {
            reader->seekFrame (settings.loopStart);
            next = settings.loopStart;
            if (rest > 0)
                next += readFrames (buffer, rest, at);
        }
    }
    else
    {
        // Without a loop, next advances by the frames actually read, so a block running past the
        // end of the file yields a shorter advance.
        next = position + readFrames (buffer, n, 0);
    }
    // Closed after every block, as the other reading routines do.
    reader->close();
    return next;
}
