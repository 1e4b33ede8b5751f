#pragma once
// Standard MIDI files for tools and tests: a reader for formats 0 and 1 that
// turns ticks into seconds through the tempo map, and a small writer.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace qtx::test
{

/** One channel message (note, controller, program, pressure, bend) at its
    time from the start of the file. */
struct TimedMidiMessage
{
    double seconds = 0.0;
    uint8_t bytes[3] = { 0, 0, 0 };
    int size = 0;
};

struct MidiSequence
{
    int format = 0;
    int trackCount = 0;
    /** Ticks per quarter note; for SMPTE timing, ticks per second as a negative value. */
    int ticksPerQuarter = 0;
    /** Channel messages of every track, by time; equal times keep file and track order. */
    std::vector<TimedMidiMessage> messages;
    /** Time of the last event of any kind (end-of-track included). */
    double lengthSeconds = 0.0;
};

/** Parses a standard MIDI file of format 0 or 1. Meta and system-exclusive
    events are stepped over, tempo changes of any track shape the times.
    False with a reason in error on anything it cannot read; a track that
    ends early keeps the events before the cut. */
bool parseMidiFile (const uint8_t* data, size_t size, MidiSequence& sequence, std::string& error);
bool readMidiFile (const std::string& path, MidiSequence& sequence, std::string& error);

/** Builds a standard MIDI file track by track; events are given in ticks
    from the start and sorted when written. */
class MidiFileWriter
{
public:
    explicit MidiFileWriter (int ticksPerQuarter = 480) : division (ticksPerQuarter) {}

    /** Adds a track and returns its index. */
    int addTrack();
    void tempo (int track, uint32_t tick, double bpm);
    void noteOn (int track, uint32_t tick, int channel, int key, int velocity);
    void noteOff (int track, uint32_t tick, int channel, int key, int velocity = 0);
    void controller (int track, uint32_t tick, int channel, int number, int value);
    void programChange (int track, uint32_t tick, int channel, int program);
    /** Any raw event bytes (meta and sysex included, after the delta time). */
    void raw (int track, uint32_t tick, const std::vector<uint8_t>& bytes);

    /** Format 0 needs exactly one track; running status is used when asked. */
    std::vector<uint8_t> build (int format, bool runningStatus = false) const;
    bool write (const std::string& path, int format, bool runningStatus = false) const;

private:
    struct Event
    {
        uint32_t tick;
        size_t order;
        std::vector<uint8_t> bytes;
    };
    int division;
    size_t nextOrder = 0;
    std::vector<std::vector<Event>> tracks;
};

} // namespace qtx::test
