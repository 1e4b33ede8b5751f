/*
 * Builds a controller storm test case from a ControllerStorm description. writeStormInstrument
 * writes an instrument file with one group of four looped sine zones behind a low-pass filter.
 * stormMidi writes a two-track MIDI file at 120 bpm: six held notes, and one controller
 * alternating between two values every 50 ms. stormSequence builds that file's bytes and parses
 * them back into a MidiSequence.
 */
#include "tests/support/ControllerStorm.h"

#include "tests/support/InstrumentWriter.h"

#include <cmath>
#include <string>
#include <vector>

namespace qtx::test
{

namespace
{
    constexpr int kTicksPerQuarter = 480;   // at 120 bpm: 960 ticks a second
    constexpr int kKeys[] = { 48, 55, 60, 64, 67, 72 };

    uint32_t ticksAt (double seconds)
    {
        // At 120 bpm a second is two quarters: 0.05 s gives 48 ticks and 2.0 s gives 1920.
        return static_cast<uint32_t> (std::lround (seconds * 2.0 * kTicksPerQuarter));
    }
} // namespace

bool writeStormInstrument (const ControllerStorm& storm, const std::string& path)
{
    InstrumentWriter w;
    w.setEmbedded (true);
    w.setSixteenBitSamples (true);
    w.settings.pendingDiskStreaming = storm.streamed ? 1 : 0;
    w.settings.pendingStreamBufferFrames = storm.streamFrames;
    w.settings.pendingVoiceCount = 16;
    w.settings.filterType = 1;   // low-pass
    w.settings.filterCutoff = 0.6f;
    w.settings.gainDb = -6.0f;

    auto& group = w.addGroup ("Tones");
    // Four tones over the keyboard, each looped over whole periods, with a
    // decay to a lower sustain so that envelope controllers are heard.
    const int roots[] = { 43, 55, 67, 79 };
    // Together the key ranges cover keys 0 to 127 without overlap.
    const int lows[] = { 0, 50, 62, 74 };
    const int highs[] = { 49, 61, 73, 127 };
    for (int t = 0; t < 4; ++t)
    {
        const double frequency = 440.0 * std::pow (2.0, (roots[t] - 69) / 12.0);
        // The period is rounded to whole frames, and the sine is made at 44100 / period, so the
        // loop holds whole cycles. Root 43 is about 98.0 Hz, giving a 450-frame period and a 98 Hz
        // tone.
        const int period = static_cast<int> (std::lround (44100.0 / frequency));
        // For a 450-frame period this gives 13000 frames.
        const int frames = 20 * period + 4000;
        const std::string name = "tone" + std::to_string (t);
        w.samples[name] = EmbeddedSample::sine (44100, 1, 44100.0 / period, frames, 0.4f);
        MZoneSettings z = zoneRecord (lows[t], highs[t], roots[t], static_cast<uint64_t> (frames));
        z.loopMode = 2;
        // The loop spans the last ten periods before a 4000-frame tail: 4500 to 9000 for a
        // 450-frame period.
        z.loopStart = static_cast<uint64_t> (frames - 4000 - 10 * period);
        z.loopEnd = static_cast<uint64_t> (frames - 4000);
        z.attackMs = 5.0f;
        z.decayMs = 300.0f;
        z.sustainDb = -12.0f;
        z.releaseMs = 200.0f;
        w.addZone (group, name, z);
    }
    return w.write (path);
}

MidiFileWriter stormMidi (const ControllerStorm& storm)
{
    MidiFileWriter midi (kTicksPerQuarter);
    const int tempo = midi.addTrack();
    midi.tempo (tempo, 0, 120.0);
    const int track = midi.addTrack();
    for (int key : kKeys)
        midi.noteOn (track, 0, 0, key, 100);
    // The step count is truncated, so a length that is not a multiple of 50 ms drops the last
    // partial step. Even steps, including the one at tick 0, send lowValue.
    const int steps = static_cast<int> (storm.seconds / 0.05);
    for (int i = 0; i < steps; ++i)
        midi.controller (track, ticksAt (0.05 * i), 0, storm.controller, i % 2 == 0 ? storm.lowValue : storm.highValue);
    for (int key : kKeys)
        midi.noteOff (track, ticksAt (storm.seconds), 0, key);
    return midi;
}

MidiSequence stormSequence (const ControllerStorm& storm)
{
    const std::vector<uint8_t> bytes = stormMidi (storm).build (1);
    MidiSequence sequence;
    std::string error;
    // The error text stays local; only the sequence is returned.
    parseMidiFile (bytes.data(), bytes.size(), sequence, error);
    return sequence;
}

} // namespace qtx::test
