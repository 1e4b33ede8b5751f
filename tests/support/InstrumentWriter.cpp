/*
 * Serializes an instrument into the byte layout of a .qtx file and records where each field
 * landed. build appends fields through ByteSink in a fixed order: header fields, raw settings,
 * text, image, layout and list, then each group's name, settings, zone count and zones. Each
 * field's start goes into InstrumentOffsets, where tests can overwrite, read or cut the bytes
 * through InstrumentBytes before save. Integers and records are copied in the host's in-memory
 * byte order.
 */
#include "tests/support/InstrumentWriter.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <set>

namespace qtx::test
{

namespace
{
// Appends to a vector that the caller owns, so the vector must outlive the sink. position() is the
// offset at which the next write lands.
class ByteSink
{
public:
    explicit ByteSink (std::vector<uint8_t>& target) : out (target) {}

    size_t position() const { return out.size(); }
    void bytes (const void* data, size_t count)
    {
        const auto* p = static_cast<const uint8_t*> (data);
        out.insert (out.end(), p, p + count);
    }
    void byte (uint8_t value) { out.push_back (value); }
    void int32 (int32_t value) { bytes (&value, sizeof (value)); }
    void int64 (int64_t value) { bytes (&value, sizeof (value)); }
    void cString (const std::string& text)
    {
        bytes (text.data(), text.size());
        byte (0);
    }

private:
    std::vector<uint8_t>& out;
};

void writeBlock (ByteSink& sink, const EmbeddedSample& sample, int width)
{
    // The header's fourth field is always 0. An override replaces only the value written; the
    // values are still stored at the file's width, so a forged bytes-per-sample or frame count
    // need not match the data.
    const MEmbeddedSampleHeader header { sample.bytesPerSampleField.value_or (width), sample.sampleRate,
                                         sample.channelsField.value_or (sample.channels), 0,
                                         sample.framesField.value_or (sample.frameCount()) };
    sink.bytes (&header, sizeof (header));
    for (const float v : sample.values)
    {
        if (width == 2)
        {
            const int16_t s = toStoredInt16 (v);
            sink.bytes (&s, sizeof (s));
        }
        else
        {
            sink.bytes (&v, sizeof (v));
        }
    }
}
} // namespace

int16_t toStoredInt16 (float value)
{
    // Values are clamped before scaling, so out-of-range input saturates. 0.5 gives round(16383.5)
    // = 16384, and -1 gives -32767, never -32768.
    return static_cast<int16_t> (std::round (std::clamp (value, -1.0f, 1.0f) * 32767.0f));
}

int64_t EmbeddedSample::frameCount() const
{
    // Partial frames are dropped: 5 values over 2 channels give 2 frames, and a channel count of 0
    // or below gives 0.
    return channels > 0 ? static_cast<int64_t> (values.size()) / channels : 0;
}

EmbeddedSample EmbeddedSample::sine (int32_t sampleRate, int32_t channels, double frequency, int64_t frames,
                                     float amplitude)
{
    EmbeddedSample s;
    s.sampleRate = sampleRate;
    s.channels = channels;
    s.values.reserve (static_cast<size_t> (frames * channels));
    // Radians per frame: 441 Hz at 44100 Hz gives 2 pi / 100, a period of exactly 100 frames.
    const double step = 2.0 * 3.14159265358979323846 * frequency / sampleRate;
    for (int64_t i = 0; i < frames; ++i)
    {
        const float v = amplitude * static_cast<float> (std::sin (step * static_cast<double> (i)));
        for (int32_t c = 0; c < channels; ++c)
            s.values.push_back (v);
    }
    return s;
}

EmbeddedSample EmbeddedSample::ramp (int32_t sampleRate, int32_t channels, int64_t frames)
{
    EmbeddedSample s;
    s.sampleRate = sampleRate;
    s.channels = channels;
    s.values.reserve (static_cast<size_t> (frames * channels));
    for (int64_t i = 0; i < frames; ++i)
        for (int32_t c = 0; c < channels; ++c)
            s.values.push_back (static_cast<float> (i % 256) / 256.0f);
    return s;
}

void InstrumentBytes::putByte (size_t offset, uint8_t value)
{
    putBytes (offset, &value, 1);
}

void InstrumentBytes::putInt32 (size_t offset, int32_t value)
{
    putBytes (offset, &value, sizeof (value));
}

void InstrumentBytes::putInt64 (size_t offset, int64_t value)
{
    putBytes (offset, &value, sizeof (value));
}

void InstrumentBytes::putBytes (size_t offset, const void* bytes, size_t count)
{
    // Writing past the end grows the data with zeros, so an edit can also append. The recorded
    // offsets do not move.
    if (offset + count > data.size())
        data.resize (offset + count, 0);
    std::memcpy (data.data() + offset, bytes, count);
}

int32_t InstrumentBytes::getInt32 (size_t offset) const
{
    int32_t value = 0;
    // An out-of-range read gives 0, which the caller cannot tell apart from a stored 0.
    if (offset + sizeof (value) <= data.size())
        std::memcpy (&value, data.data() + offset, sizeof (value));
    return value;
}

InstrumentBytes InstrumentBytes::truncated (size_t size) const
{
    // The offsets are copied unchanged, so any beyond the cut point past the end of the data.
    InstrumentBytes cut (*this);
    if (size < cut.data.size())
        cut.data.resize (size);
    return cut;
}

bool InstrumentBytes::save (const std::string& path) const
{
    // A new file rather than the old one rewritten: an engine may still hold
    // the old one open for its embedded samples.
    std::remove (path.c_str());
    std::FILE* f = std::fopen (path.c_str(), "wb");
    if (f == nullptr)
        return false;
    const bool ok = std::fwrite (data.data(), 1, data.size(), f) == data.size();
    // Success needs every byte written and a successful close; the file is closed even when the
    // write fell short.
    return std::fclose (f) == 0 && ok;
}

InstrumentWriter::InstrumentWriter()
    : settings (makeDefaultSettings())
{
}

void InstrumentWriter::setSixteenBitSamples (bool sixteen)
{
    settings.pendingSixteenBitSamples = sixteen ? 1 : 0;
}

int InstrumentWriter::sampleWidth() const
{
    return settings.pendingSixteenBitSamples != 0 ? 2 : 4;
}

InstrumentGroup& InstrumentWriter::addGroup (const std::string& groupName)
{
    return addGroup (groupName, makeDefaultGroupSettings());
}

InstrumentGroup& InstrumentWriter::addGroup (const std::string& groupName, const MGroupSettings& groupSettings)
{
    InstrumentGroup g;
    g.name = groupName;
    g.settings = groupSettings;
    groups.push_back (std::move (g));
    return groups.back();
}

InstrumentZone& InstrumentWriter::addZone (InstrumentGroup& group, const std::string& sampleName,
                                           const MZoneSettings& record)
{
    InstrumentZone z;
    z.sampleName = sampleName;
    z.settings = record;
    group.zones.push_back (std::move (z));
    return group.zones.back();
}

InstrumentBytes InstrumentWriter::build() const
{
    InstrumentBytes result;
    ByteSink sink (result.data);
    auto& at = result.offsets;

    // Each position is taken before its field is written, so an offset points at that field's
    // first byte.
    at.magic = sink.position();
    char magicBytes[4] = { 0, 0, 0, 0 };
    // Shorter magic texts stay NUL-padded, and longer ones keep only their first four bytes: "QT"
    // gives Q, T, 0, 0.
    std::memcpy (magicBytes, magic.data(), std::min<size_t> (magic.size(), 4));
    sink.bytes (magicBytes, 4);
    at.version = sink.position();
    sink.int32 (version);
    at.embeddedFlag = sink.position();
    sink.byte (embeddedFlag);
    at.name = sink.position();
    sink.cString (name);
    at.vendor = sink.position();
    sink.cString (vendor);
    at.settings = sink.position();
    sink.bytes (&settings, sizeof (settings));
    at.text = sink.position();
    sink.cString (text);
    at.imageLength = sink.position();
    sink.int32 (imageLengthField.value_or (static_cast<int32_t> (image.size())));
    at.image = sink.position();
    sink.bytes (image.data(), image.size());
    at.layout = sink.position();
    sink.cString (layout);
    at.listCount = sink.position();
    sink.int32 (listCountField.value_or (static_cast<int32_t> (list.size())));
    at.list = sink.position();
    for (const auto& entry : list)
        sink.cString (entry);
    at.groupCount = sink.position();
    sink.int32 (groupCountField.value_or (static_cast<int32_t> (groups.size())));

    const int width = sampleWidth();
    // Spans all groups, so a name that got a block in one group is shared, without a new block, by
    // zones in later groups.
    std::set<std::string> namesWithBlock;
    for (const auto& group : groups)
    {
        InstrumentOffsets::Group groupAt;
        groupAt.name = sink.position();
        sink.cString (group.name);
        groupAt.settings = sink.position();
        sink.bytes (&group.settings, sizeof (group.settings));
        groupAt.zoneCount = sink.position();
        sink.int32 (group.zoneCountField.value_or (static_cast<int32_t> (group.zones.size())));

        for (const auto& zone : group.zones)
        {
            InstrumentOffsets::Zone zoneAt;
            zoneAt.name = sink.position();
            sink.cString (zone.sampleName);

            // In an embedded file the first zone with a given name carries the block, and later
            // zones with that name carry none; zones with an empty name always carry one. A forced
            // true still records the name, but a forced false does not, so the next zone with that
            // name carries a block.
            bool carriesBlock = embeddedFlag != 0
                                && (zone.sampleName.empty() || namesWithBlock.count (zone.sampleName) == 0);
            if (zone.blockField.has_value())
                carriesBlock = *zone.blockField;
            if (carriesBlock)
            {
                if (! zone.sampleName.empty())
                    namesWithBlock.insert (zone.sampleName);
                zoneAt.block = sink.position();
                // The zone's own sample comes first, then the writer's samples by name, and
                // otherwise an empty sample, whose header gives 0 frames.
                if (zone.sample.has_value())
                    writeBlock (sink, *zone.sample, width);
                else if (auto found = samples.find (zone.sampleName); found != samples.end())
                    writeBlock (sink, found->second, width);
                else
                    writeBlock (sink, EmbeddedSample {}, width);
            }
            zoneAt.record = sink.position();
            sink.bytes (&zone.settings, sizeof (zone.settings));
            groupAt.zones.push_back (zoneAt);
        }
        at.groups.push_back (std::move (groupAt));
    }
    at.end = sink.position();
    return result;
}

bool InstrumentWriter::write (const std::string& path) const
{
    return build().save (path);
}

MZoneSettings zoneRecord (int keyLow, int keyHigh, int rootKey, uint64_t frames)
{
    MZoneSettings z = makeDefaultZoneSettings();
    z.rootKey = rootKey;
    z.keyLow = keyLow;
    z.keyHigh = keyHigh;
    z.velocityHigh = 127;
    z.velocityLow = 0;
    z.loopMode = 0;
    z.startFrame = 0;
    // endFrame is the last frame's index: 1000 frames give an endFrame and loopEnd of 999, and 0
    // frames give 0.
    z.endFrame = frames > 0 ? frames - 1 : 0;
    z.loopStart = 0;
    z.loopEnd = z.endFrame;
    z.releaseMs = 100.0f;
    return z;
}

} // namespace qtx::test
