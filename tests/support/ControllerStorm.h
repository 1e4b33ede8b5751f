#pragma once
// A controller storm for render repeatability: one group of four looped
// int16 tones behind the master low-pass, six held notes, and one controller
// switched between two values every 50 ms. Written as an instrument file and
// a MIDI sequence, for tests and for the command-line renderer.

#include "tests/support/MidiFile.h"

#include <string>

namespace qtx::test
{

struct ControllerStorm
{
    /** Zones streamed from disk (false: held in memory). */
    bool streamed = false;
    /** The controller switched, and its two values. */
    int controller = 74;
    int lowValue = 30;
    int highValue = 100;
    /** Length of the storm; the notes are held throughout. */
    double seconds = 2.0;
    /** Stream half length written into the file's settings. */
    int streamFrames = 2048;
};

/** Writes the instrument (embedded samples) to path; false on failure. */
bool writeStormInstrument (const ControllerStorm& storm, const std::string& path);

/** The storm's MIDI: six notes at 0 s, the controller every 50 ms from 0 s,
    the notes released at the end. */
MidiFileWriter stormMidi (const ControllerStorm& storm);

/** The same as a parsed sequence. */
MidiSequence stormSequence (const ControllerStorm& storm);

} // namespace qtx::test
