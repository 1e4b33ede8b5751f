#pragma once
// Renders a MIDI sequence through an engine offline, block by block, the
// way a host would: each block's events are queued with their sample
// offsets, then the block is rendered into all 16 stereo pairs. Disk
// streaming refills are served between blocks, so a render does not depend
// on how fast it runs.

#include "tests/support/MidiFile.h"

#include <cstdint>
#include <functional>

class MInstrument;

namespace qtx::test
{

struct RenderOptions
{
    float sampleRate = 44100.0f;
    int blockSize = 512;
    /** Rendered after the sequence's last event, for releases and effects. */
    double tailSeconds = 2.0;
};

/** Receives each rendered block: 32 planar channels, pair p at 2p and 2p + 1. */
using RenderSink = std::function<bool (const float* const* channels, int numChannels, int frames)>;

/** Sets the engine's sample rate, then renders the sequence and its tail.
    A sink returning false stops the render. Returns the frames rendered. */
int64_t renderSequence (MInstrument& engine, const MidiSequence& sequence, const RenderOptions& options,
                        const RenderSink& sink);

} // namespace qtx::test
