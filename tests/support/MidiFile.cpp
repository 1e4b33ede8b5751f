/*
 * Reads standard MIDI files into time-stamped channel messages, and writes them from per-track
 * event lists. Reading goes through a bounds-checked Cursor: parseMidiFile checks the header and
 * time division, then parseTrack turns each MTrk chunk into TickEvents with absolute ticks. The
 * merged events are stable-sorted by tick and walked once, with each tempo event moving the origin
 * of the tick-to-seconds conversion. MidiFileWriter stamps each event with an insertion counter.
 * Its build step sorts each track by tick and then by that counter, writes the deltas as
 * variable-length quantities, and can drop repeated status bytes.
 */
#include "tests/support/MidiFile.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace qtx::test
{

namespace
{
// Fixed-size reads either consume exactly their bytes or fail with p and left unchanged; vlq may
// consume some bytes before it fails.
struct Cursor
{
    const uint8_t* p;
    size_t left;

    bool take (size_t n, const uint8_t*& out)
    {
        // Comparing against the bytes left, not against an end pointer, stays correct for any n,
        // including a huge length read from the file.
        if (n > left)
            return false;
        out = p;
        p += n;
        left -= n;
        return true;
    }
    bool byte (uint8_t& out)
    {
        const uint8_t* b;
        if (! take (1, b))
            return false;
        out = *b;
        return true;
    }
    bool be32 (uint32_t& out)
    {
        const uint8_t* b;
        if (! take (4, b))
            return false;
        out = (uint32_t (b[0]) << 24) | (uint32_t (b[1]) << 16) | (uint32_t (b[2]) << 8) | b[3];
        return true;
    }
    bool be16 (uint16_t& out)
    {
        const uint8_t* b;
        if (! take (2, b))
            return false;
        out = static_cast<uint16_t> ((b[0] << 8) | b[1]);
        return true;
    }
    /** Variable-length quantity of at most four bytes. */
    bool vlq (uint32_t& out)
    {
        // Each byte adds seven bits, and a set high bit means more bytes follow: 0x81 0x00 gives
        // 128. A fourth byte that still has its high bit set fails, so values stop at 28 bits.
        out = 0;
        for (int i = 0; i < 4; ++i)
        {
            uint8_t b;
            if (! byte (b))
                return false;
            out = (out << 7) | (b & 0x7F);
            if ((b & 0x80) == 0)
                return true;
        }
        return false;
    }
};

// A tempo change (isTempo, microsPerQuarter) or a channel message (message), placed at its
// absolute tick within the track.
struct TickEvent
{
    uint64_t tick;
    bool isTempo;
    uint32_t microsPerQuarter;
    TimedMidiMessage message;
};

// Program change (0xC0) and channel pressure (0xD0) carry one data byte; the other channel
// statuses from 0x80 to 0xEF carry two.
int dataBytesFor (uint8_t status)
{
    const uint8_t kind = status & 0xF0;
    return (kind == 0xC0 || kind == 0xD0) ? 1 : 2;
}

/** Reads one track's events into events; stops quietly at a cut. */
void parseTrack (Cursor track, std::vector<TickEvent>& events, uint64_t& lastTick)
{
    // Ticks restart at zero for each track. lastTick is shared across calls, so it ends as the
    // latest tick of any track.
    uint64_t tick = 0;
    uint8_t running = 0;
    while (track.left > 0)
    {
        uint32_t delta;
        if (! track.vlq (delta))
            return;
        tick += delta;
        // This is updated before the event is read, so an end-of-track event, or an event cut
        // short, still lengthens the sequence.
        lastTick = std::max (lastTick, tick);

        uint8_t first;
        if (! track.byte (first))
            return;

        if (first == 0xFF)
        {
            uint8_t type;
            uint32_t length;
            const uint8_t* payload;
            if (! track.byte (type) || ! track.vlq (length) || ! track.take (length, payload))
                return;
            // Meta and sysex events cancel running status, so a data byte that follows one ends
            // the track at the running == 0 check.
            running = 0;
            // End-of-track stops the track even when bytes remain in the chunk.
            if (type == 0x2F)
                return;
            // Three big-endian bytes of microseconds per quarter: 07 A1 20 is 500000, which is 120
            // bpm. Tempo events of any other length are stepped over, and a zero tempo is dropped.
            if (type == 0x51 && length == 3)
            {
                TickEvent e {};
                e.tick = tick;
                e.isTempo = true;
                e.microsPerQuarter = (uint32_t (payload[0]) << 16) | (uint32_t (payload[1]) << 8) | payload[2];
                if (e.microsPerQuarter > 0)
                    events.push_back (e);
            }
            continue;
        }
        if (first == 0xF0 || first == 0xF7)
        {
            uint32_t length;
            const uint8_t* payload;
            if (! track.vlq (length) || ! track.take (length, payload))
                return;
            running = 0;
            continue;
        }
        // 0xF7 has already been handled above, so this catches 0xF1 to 0xFE.
        if (first > 0xF0)
            return; // system common and real-time messages do not belong in a file

        uint8_t status = first;
        TimedMidiMessage m;
        int index = 1;
        // A data byte in status position reuses the running status and becomes the first data
        // byte. After 90 3C 64, the bytes 3E 64 read as a note-on for key 0x3E.
        if (first < 0x80)
        {
            if (running == 0)
                return;
            status = running;
            m.bytes[1] = first;
            index = 2;
        }
        running = status;
        m.bytes[0] = status;
        m.size = 1 + dataBytesFor (status);
        for (; index < m.size; ++index)
        {
            uint8_t data;
            if (! track.byte (data))
                return;
            // A stray high bit is masked off instead of ending the track.
            m.bytes[index] = data & 0x7F;
        }
        TickEvent e {};
        e.tick = tick;
        e.isTempo = false;
        e.message = m;
        events.push_back (e);
    }
}
} // namespace

bool parseMidiFile (const uint8_t* data, size_t size, MidiSequence& sequence, std::string& error)
{
    // The sequence is reset first, so nothing from an earlier parse survives into this one.
    sequence = MidiSequence {};
    Cursor c { data, size };
    const uint8_t* id;
    uint32_t headerLength;
    uint16_t format, trackCount, division;
    // Headers shorter than six bytes are refused; any bytes beyond six are skipped just below.
    if (! c.take (4, id) || std::memcmp (id, "MThd", 4) != 0 || ! c.be32 (headerLength) || headerLength < 6
        || ! c.be16 (format) || ! c.be16 (trackCount) || ! c.be16 (division))
    {
        error = "not a standard MIDI file";
        return false;
    }
    const uint8_t* extra;
    if (! c.take (headerLength - 6, extra))
    {
        error = "header cut short";
        return false;
    }
    if (format > 1)
    {
        error = "only formats 0 and 1 are played";
        return false;
    }
    if (division == 0)
    {
        error = "zero time division";
        return false;
    }

    double secondsPerTickFixed = 0.0; // SMPTE timing: tempo does not apply
    // With the high bit set, the high byte is the negative frame rate and the low byte is ticks
    // per frame. 0xE728 is 25 fps at 40 ticks per frame: 1/1000 s per tick, and ticksPerQuarter
    // becomes -1000. A rate of 29 is taken as 29.97.
    if ((division & 0x8000) != 0)
    {
        const int frames = -static_cast<int8_t> (division >> 8);
        const int ticksPerFrame = division & 0xFF;
        if (frames <= 0 || ticksPerFrame == 0)
        {
            error = "bad SMPTE division";
            return false;
        }
        const double fps = frames == 29 ? 29.97 : static_cast<double> (frames);
        secondsPerTickFixed = 1.0 / (fps * ticksPerFrame);
        sequence.ticksPerQuarter = -static_cast<int> (fps * ticksPerFrame);
    }
    else
    {
        sequence.ticksPerQuarter = division;
    }
    sequence.format = format;

    std::vector<TickEvent> events;
    uint64_t lastTick = 0;
    int tracksRead = 0;
    // Runs while a chunk header fits, so the unchecked take and be32 cannot fail. A length past
    // the end is clipped to the bytes left, so a cut last track is still read. Other chunk types
    // are skipped and do not count toward trackCount.
    while (tracksRead < trackCount && c.left >= 8)
    {
        uint32_t length = 0;
        c.take (4, id);
        c.be32 (length);
        const bool isTrack = std::memcmp (id, "MTrk", 4) == 0;
        const size_t available = std::min<size_t> (length, c.left);
        const uint8_t* body = nullptr;
        c.take (available, body);
        if (! isTrack)
            continue;
        std::vector<TickEvent> trackEvents;
        // Each track is parsed into its own vector and appended in file order, which the stable
        // sort then keeps for equal ticks.
        parseTrack (Cursor { body, available }, trackEvents, lastTick);
        events.insert (events.end(), trackEvents.begin(), trackEvents.end());
        ++tracksRead;
    }
    sequence.trackCount = tracksRead;
    if (tracksRead == 0)
    {
        error = "no track";
        return false;
    }

    std::stable_sort (events.begin(), events.end(),
                      [] (const TickEvent& a, const TickEvent& b) { return a.tick < b.tick; });

    // Until the first tempo event, 500000 microseconds per quarter (120 bpm) applies.
    double microsPerQuarter = 500000.0;
    uint64_t tickAtChange = 0;
    double secondsAtChange = 0.0;
    // Time of the last tempo change plus the ticks since it at the current tempo. At 480 ticks per
    // quarter and 500000, tick 960 gives 960 * 0.5 / 480 = 1.0 s. The walk is sorted, so tick is
    // never below tickAtChange.
    auto secondsAt = [&] (uint64_t tick) {
        const double ticks = static_cast<double> (tick - tickAtChange);
        if (secondsPerTickFixed > 0.0)
            return secondsAtChange + ticks * secondsPerTickFixed;
        return secondsAtChange + ticks * microsPerQuarter / 1.0e6 / sequence.ticksPerQuarter;
    };
    for (const auto& e : events)
    {
        if (e.isTempo)
        {
            // Order matters: the change's own time must be taken at the old tempo before the
            // origin and tempo move. Under SMPTE timing, tempo events shift nothing.
            secondsAtChange = secondsAt (e.tick);
            tickAtChange = e.tick;
            microsPerQuarter = e.microsPerQuarter;
            continue;
        }
        TimedMidiMessage m = e.message;
        m.seconds = secondsAt (e.tick);
        sequence.messages.push_back (m);
    }
    // lastTick already covers every tempo tick, so the length is the latest tick of any track, at
    // the final tempo.
    sequence.lengthSeconds = secondsAt (std::max (lastTick, tickAtChange));
    return true;
}

bool readMidiFile (const std::string& path, MidiSequence& sequence, std::string& error)
{
    // The whole file is read into memory in 64 KiB pieces, then parsed; an empty file fails in the
    // parser's header check.
    std::FILE* f = std::fopen (path.c_str(), "rb");
    if (f == nullptr)
    {
        error = "cannot open " + path;
        return false;
    }
    std::vector<uint8_t> bytes;
    uint8_t buffer[65536];
    size_t got;
    while ((got = std::fread (buffer, 1, sizeof (buffer), f)) > 0)
        bytes.insert (bytes.end(), buffer, buffer + got);
    std::fclose (f);
    return parseMidiFile (bytes.data(), bytes.size(), sequence, error);
}

int MidiFileWriter::addTrack()
{
    // The returned index is the track argument for later calls; raw uses at(), so an index that
    // was never returned throws std::out_of_range.
    tracks.emplace_back();
    return static_cast<int> (tracks.size()) - 1;
}

void MidiFileWriter::raw (int track, uint32_t tick, const std::vector<uint8_t>& bytes)
{
    // nextOrder counts across all tracks and records call order, which breaks ties between events
    // at the same tick when a track is built.
    tracks.at (static_cast<size_t> (track)).push_back (Event { tick, nextOrder++, bytes });
}

void MidiFileWriter::tempo (int track, uint32_t tick, double bpm)
{
    // Beats per minute become rounded microseconds per quarter: 120 bpm gives 500000.
    const auto micros = static_cast<uint32_t> (60.0e6 / bpm + 0.5);
    raw (track, tick,
         { 0xFF, 0x51, 0x03, uint8_t (micros >> 16), uint8_t ((micros >> 8) & 0xFF), uint8_t (micros & 0xFF) });
}

void MidiFileWriter::noteOn (int track, uint32_t tick, int channel, int key, int velocity)
{
    // The channel is masked to 0 to 15 and the data to 0 to 127, so out-of-range arguments wrap
    // instead of changing the status byte.
    raw (track, tick, { uint8_t (0x90 | (channel & 0x0F)), uint8_t (key & 0x7F), uint8_t (velocity & 0x7F) });
}

void MidiFileWriter::noteOff (int track, uint32_t tick, int channel, int key, int velocity)
{
    raw (track, tick, { uint8_t (0x80 | (channel & 0x0F)), uint8_t (key & 0x7F), uint8_t (velocity & 0x7F) });
}

void MidiFileWriter::controller (int track, uint32_t tick, int channel, int number, int value)
{
    raw (track, tick, { uint8_t (0xB0 | (channel & 0x0F)), uint8_t (number & 0x7F), uint8_t (value & 0x7F) });
}

void MidiFileWriter::programChange (int track, uint32_t tick, int channel, int program)
{
    raw (track, tick, { uint8_t (0xC0 | (channel & 0x0F)), uint8_t (program & 0x7F) });
}

std::vector<uint8_t> MidiFileWriter::build (int format, bool runningStatus) const
{
    std::vector<uint8_t> out;
    auto be32 = [&out] (uint32_t v) {
        for (int s = 24; s >= 0; s -= 8)
            out.push_back (uint8_t ((v >> s) & 0xFF));
    };
    auto be16 = [&out] (uint32_t v) {
        out.push_back (uint8_t ((v >> 8) & 0xFF));
        out.push_back (uint8_t (v & 0xFF));
    };
    out.insert (out.end(), { 'M', 'T', 'h', 'd' });
    be32 (6);
    be16 (static_cast<uint32_t> (format));
    // The track count is taken from the tracks added, whatever format is passed.
    be16 (static_cast<uint32_t> (tracks.size()));
    be16 (static_cast<uint32_t> (division));

    // Each track is copied, so sorting it leaves the writer unchanged and build can stay const.
    for (auto events : tracks)
    {
        std::stable_sort (events.begin(), events.end(), [] (const Event& a, const Event& b) {
            return a.tick != b.tick ? a.tick < b.tick : a.order < b.order;
        });
        std::vector<uint8_t> body;
        uint32_t lastTick = 0;
        uint8_t running = 0;
        // Groups of seven bits are gathered low first and written high first, with the
        // continuation bit on all but the last: 200 becomes 0x81 0x48. Five groups cover 32 bits.
        auto vlq = [&body] (uint32_t v) {
            uint8_t groups[5];
            int n = 0;
            do
            {
                groups[n++] = uint8_t (v & 0x7F);
                v >>= 7;
            } while (v != 0 && n < 5);
            while (n > 1)
                body.push_back (uint8_t (groups[--n] | 0x80));
            body.push_back (groups[0]);
        };
        for (const auto& e : events)
        {
            // Sorting makes every tick at least the previous one, so the unsigned delta cannot
            // wrap.
            vlq (e.tick - lastTick);
            lastTick = e.tick;
            size_t from = 0;
            const uint8_t status = e.bytes.empty() ? 0 : e.bytes[0];
            // Only channel statuses can run. Meta, sysex or empty events reset running, so the
            // next channel event writes its status again, as the reader expects.
            if (status >= 0x80 && status < 0xF0)
            {
                if (runningStatus && status == running)
                    from = 1;
                running = status;
            }
            else
            {
                running = 0;
            }
            body.insert (body.end(), e.bytes.begin() + static_cast<long> (from), e.bytes.end());
        }
        // Every track ends with a zero-delta end-of-track meta event, where the reader stops.
        vlq (0);
        body.insert (body.end(), { 0xFF, 0x2F, 0x00 });
        out.insert (out.end(), { 'M', 'T', 'r', 'k' });
        be32 (static_cast<uint32_t> (body.size()));
        out.insert (out.end(), body.begin(), body.end());
    }
    return out;
}

bool MidiFileWriter::write (const std::string& path, int format, bool runningStatus) const
{
    const auto bytes = build (format, runningStatus);
    std::FILE* f = std::fopen (path.c_str(), "wb");
    if (f == nullptr)
        return false;
    const bool ok = std::fwrite (bytes.data(), 1, bytes.size(), f) == bytes.size();
    // Checking fclose as well catches buffered data that failed to reach the file.
    return std::fclose (f) == 0 && ok;
}

} // namespace qtx::test
