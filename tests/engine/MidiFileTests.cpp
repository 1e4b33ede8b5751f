/*
 * Tests for the test-support MIDI file writer and reader. MidiFileWriter builds a standard MIDI
 * file from per-track events given in ticks, and parseMidiFile reads it back into a MidiSequence
 * of channel messages timed in seconds. The parse helper fails the test with the reader's error
 * text when parsing fails. The cases cover tempo maps in formats 0 and 1 with and without running
 * status, SMPTE timing, cut-short tracks, rejected files, and sysex and meta events that yield no
 * messages.
 */
#include "tests/support/MidiFile.h"

#include <gtest/gtest.h>

using qtx::test::MidiFileWriter;
using qtx::test::MidiSequence;
using qtx::test::parseMidiFile;

namespace
{
MidiSequence parse (const std::vector<uint8_t>& bytes)
{
    MidiSequence s;
    std::string error;
    EXPECT_TRUE (parseMidiFile (bytes.data(), bytes.size(), s, error)) << error;
    return s;
}

// 480 ticks per quarter; 120 bpm, then 60 bpm from tick 960 (1.0 s).
MidiFileWriter tempoChangeSong (bool tempoInOwnTrack)
{
    MidiFileWriter w (480);
    const int conductor = w.addTrack();
    const int notes = tempoInOwnTrack ? w.addTrack() : conductor;
    // At 120 bpm a 480-tick quarter lasts 0.5 s, so tick 960 falls at 1.0 s.
    w.tempo (conductor, 0, 120.0);
    w.tempo (conductor, 960, 60.0);
    w.noteOn (notes, 480, 0, 60, 100);   // 0.5 s
    w.noteOff (notes, 960, 0, 60);       // 1.0 s
    w.noteOn (notes, 1440, 3, 64, 90);   // one quarter at 60 bpm later: 2.0 s
    w.controller (notes, 1920, 3, 7, 80); // 3.0 s
    // This shares the controller's tick, and the parsed list keeps the two in written order.
    w.programChange (notes, 1920, 3, 5);
    return w;
}
} // namespace

TEST (MidiFile, TempoMapTurnsTicksIntoSecondsInFormatsZeroAndOne)
{
    struct Case { int format; bool ownTrack; bool running; };
    // Format 0 keeps tempo and notes on one track. Format 1 splits them, once with running status.
    for (const Case c : { Case { 0, false, false }, Case { 1, true, false }, Case { 1, true, true } })
    {
        SCOPED_TRACE (testing::Message() << "format " << c.format << " running " << c.running);
        const auto s = parse (tempoChangeSong (c.ownTrack).build (c.format, c.running));
        EXPECT_EQ (s.format, c.format);
        ASSERT_EQ (s.messages.size(), 5u);
        const double times[] = { 0.5, 1.0, 2.0, 3.0, 3.0 };
        // The low nibble of each status byte is the channel, so 0x93 is a note-on on channel 3.
        const uint8_t statuses[] = { 0x90, 0x80, 0x93, 0xB3, 0xC3 };
        for (size_t i = 0; i < 5; ++i)
        {
            EXPECT_NEAR (s.messages[i].seconds, times[i], 1e-9) << i;
            EXPECT_EQ (s.messages[i].bytes[0], statuses[i]) << i;
        }
        EXPECT_EQ (s.messages[2].bytes[1], 64);
        EXPECT_EQ (s.messages[2].bytes[2], 90);
        // A program change has one data byte, so its message is two bytes long.
        EXPECT_EQ (s.messages[4].size, 2);
        EXPECT_EQ (s.messages[4].bytes[1], 5);
        // The length is the time of the last event.
        EXPECT_NEAR (s.lengthSeconds, 3.0, 1e-9);
    }
}

TEST (MidiFile, SmpteDivisionIgnoresTempo)
{
    MidiFileWriter w (0xE728); // -25 fps x 40 ticks per frame = 1000 ticks per second
    const int t = w.addTrack();
    // Under SMPTE timing this 30 bpm tempo must not move the note away from 1.5 s.
    w.tempo (t, 0, 30.0);
    w.noteOn (t, 1500, 0, 60, 100);
    const auto s = parse (w.build (0));
    ASSERT_EQ (s.messages.size(), 1u);
    EXPECT_NEAR (s.messages[0].seconds, 1.5, 1e-9);
}

TEST (MidiFile, TrackCutShortKeepsTheEventsBeforeTheCut)
{
    MidiFileWriter w (96);
    const int t = w.addTrack();
    w.noteOn (t, 0, 0, 60, 100);
    w.noteOn (t, 96, 0, 62, 100);
    w.noteOn (t, 192, 0, 64, 100);
    auto bytes = w.build (0);
    // Cut inside the third note-on (after its status byte); the track length
    // still claims the whole body.
    bytes.resize (bytes.size() - 6);
    const auto s = parse (bytes);
    // The parse still succeeds and keeps the two complete note-ons.
    EXPECT_EQ (s.messages.size(), 2u);
}

TEST (MidiFile, RefusesWhatItCannotPlay)
{
    MidiFileWriter w (96);
    w.addTrack();
    const auto format2 = w.build (2);
    std::vector<uint8_t> notMidi { 'R', 'I', 'F', 'F', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0 };
    auto zeroDivision = w.build (0);
    // Bytes 12 and 13 are the header's division field, and a division of zero ticks cannot be
    // timed.
    zeroDivision[12] = 0;
    zeroDivision[13] = 0;
    const std::vector<uint8_t>* refused[] = { &format2, &notMidi, &zeroDivision };
    for (const auto* bytes : refused)
    {
        MidiSequence s;
        std::string error;
        EXPECT_FALSE (parseMidiFile (bytes->data(), bytes->size(), s, error));
        // Each refusal must come with an error message.
        EXPECT_FALSE (error.empty());
    }
}

TEST (MidiFile, SysexAndMetaEventsAreSteppedOver)
{
    MidiFileWriter w (480);
    const int t = w.addTrack();
    w.raw (t, 0, { 0xF0, 0x03, 0x7E, 0x7F, 0xF7 });
    // Meta type 3, a track name, with its length byte before the text.
    w.raw (t, 0, { 0xFF, 0x03, 0x04, 'S', 'o', 'n', 'g' });
    w.noteOn (t, 480, 1, 60, 100);
    const auto s = parse (w.build (0));
    ASSERT_EQ (s.messages.size(), 1u);
    // Only the note-on remains, on channel 1, at tick 480: one quarter at the default 120 bpm.
    EXPECT_EQ (s.messages[0].bytes[0], 0x91);
    EXPECT_NEAR (s.messages[0].seconds, 0.5, 1e-9);
}
