/*
 * Drives an engine through a MIDI sequence in fixed blocks, as a host would. Before each block,
 * the messages whose rounded sample time falls inside it are queued with their offset into the
 * block. The block is then rendered into 32 planar buffers from one allocation, reused every
 * block, and handed to the sink. The total is the sequence length plus the tail, rounded up to
 * whole frames.
 */
#include "tests/support/OfflineRender.h"

#include "engine/MInstrument.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace qtx::test
{

int64_t renderSequence (MInstrument& engine, const MidiSequence& sequence, const RenderOptions& options,
                        const RenderSink& sink)
{
    constexpr int kChannels = 32;
    const int block = std::max (1, options.blockSize);
    const double rate = options.sampleRate;
    engine.setSampleRate (options.sampleRate);

    const auto total = static_cast<int64_t> (std::ceil ((sequence.lengthSeconds + std::max (0.0, options.tailSeconds)) * rate));
    std::vector<float> memory (static_cast<size_t> (kChannels * block));
    float* channels[kChannels];
    for (int c = 0; c < kChannels; ++c)
        channels[c] = memory.data() + c * block;

    size_t next = 0;
    int64_t done = 0;
    while (done < total)
    {
        const int frames = static_cast<int> (std::min<int64_t> (block, total - done));
        while (next < sequence.messages.size())
        {
            const auto& m = sequence.messages[next];
            // 0.5 s at 44100 Hz is frame 22050; with 512-frame blocks it falls in the block
            // starting at 22016, at offset 34.
            const auto at = static_cast<int64_t> (std::llround (m.seconds * rate));
            if (at >= done + frames)
                break;
            const uint8_t status = m.bytes[0];
            // Messages with one data byte pass zero as the second.
            engine.queueMidiEvent (status & 0xF0, status & 0x0F, m.bytes[1], m.size > 2 ? m.bytes[2] : 0,
                                   static_cast<int> (std::max<int64_t> (0, at - done)));
            ++next;
        }
        // Offline, streaming voices wait for their refills and recomputes
        // land at their events, so every run renders the same samples.
        engine.setNonRealtime (true);
        engine.renderBlock (channels, kChannels, frames);
        done += frames;
        // done already counts the block the sink refused, so the returned total includes it.
        if (sink && ! sink (channels, kChannels, frames))
            break;
    }
    return done;
}

} // namespace qtx::test
