#include "tests/support/DemoInstrument.h"

#include "tests/support/InstrumentWriter.h"
#include "tests/support/MidiFile.h"
#include "tests/support/WaveWriter.h"

#include <algorithm>
#include <cmath>
#include <filesystem>

namespace qtx::test
{

namespace
{
constexpr double kPi = 3.14159265358979323846;
constexpr int kRate = 44100;

double keyFrequency (int key)
{
    return 440.0 * std::pow (2.0, (key - 69) / 12.0);
}

void normalise (std::vector<float>& values, float peak)
{
    float largest = 0.0f;
    for (float v : values)
        largest = std::max (largest, std::abs (v));
    if (largest > 0.0f)
        for (float& v : values)
            v *= peak / largest;
}

/** A plucked-sounding tone: six partials, the higher ones dying sooner. */
DemoSample bodyTone (int rootKey, int keyLow, int keyHigh)
{
    DemoSample s;
    s.name = "body-" + std::to_string (rootKey) + ".wav";
    s.rootKey = rootKey;
    s.keyLow = keyLow;
    s.keyHigh = keyHigh;
    const int frames = kRate * 3 / 2;
    const double f = keyFrequency (rootKey);
    s.values.resize (frames);
    for (int i = 0; i < frames; ++i)
    {
        const double t = static_cast<double> (i) / kRate;
        double v = 0.0;
        for (int n = 1; n <= 6 && n * f < kRate * 0.45; ++n)
            v += std::sin (2.0 * kPi * n * f * t) / std::pow (n, 1.5) * std::exp (-t * (1.5 + 0.8 * n));
        const double attack = std::min (1.0, t / 0.005);
        s.values[static_cast<size_t> (i)] = static_cast<float> (v * attack);
    }
    normalise (s.values, 0.7f);
    return s;
}

/** A steady soft tone whose loop holds a whole number of periods; the fine
    tune brings the rounded frequency back to the key. */
DemoSample airTone (int rootKey, int keyLow, int keyHigh)
{
    DemoSample s;
    s.name = "air-" + std::to_string (rootKey) + ".wav";
    s.rootKey = rootKey;
    s.keyLow = keyLow;
    s.keyHigh = keyHigh;
    s.looped = true;
    s.loopStart = kRate / 5;
    s.loopEnd = kRate;
    const int loopFrames = s.loopEnd - s.loopStart;
    const double target = keyFrequency (rootKey);
    const double cycles = std::max (1.0, std::round (target * loopFrames / kRate));
    const double f = cycles * kRate / loopFrames;
    s.fineTuneCents = static_cast<float> (1200.0 * std::log2 (target / f));
    // The wave goes on past the loop end, so the loop end lies inside the
    // sample whatever the end-frame rules make of the last frame.
    const int frames = s.loopEnd + kRate / 20;
    s.values.resize (static_cast<size_t> (frames));
    for (int i = 0; i < frames; ++i)
    {
        const double t = static_cast<double> (i) / kRate;
        const double v = std::sin (2.0 * kPi * f * t) + 0.3 * std::sin (2.0 * kPi * 2.0 * f * t);
        s.values[static_cast<size_t> (i)] = static_cast<float> (v);
    }
    normalise (s.values, 0.5f);
    return s;
}

MZoneSettings zoneFor (const DemoSample& s, bool air)
{
    MZoneSettings z = zoneRecord (s.keyLow, s.keyHigh, s.rootKey, s.values.size());
    z.releaseMs = air ? 350.0f : 250.0f;
    z.attackMs = air ? 60.0f : 0.0f;
    z.fineTuneCents = s.fineTuneCents;
    if (s.looped)
    {
        z.loopMode = 2;
        z.loopStart = static_cast<uint64_t> (s.loopStart);
        z.loopEnd = static_cast<uint64_t> (s.loopEnd);
    }
    return z;
}

bool writeWave (const std::string& path, const DemoSample& s)
{
    WaveFormat format;
    format.channels = 1;
    format.sampleRate = static_cast<uint32_t> (s.sampleRate);
    format.bitsPerSample = 16;
    std::vector<int64_t> stored (s.values.size());
    for (size_t i = 0; i < s.values.size(); ++i)
        stored[i] = static_cast<int64_t> (std::round (std::clamp (s.values[i], -1.0f, 1.0f) * 32767.0f));
    WaveWriter wave (format, 0);
    wave.remove ("data");
    wave.append (makeDataChunkFromSamples (format, stored));
    std::vector<WaveLoop> loops;
    if (s.looped)
        loops.push_back (WaveLoop { s.loopStart, s.loopEnd, 0 });
    wave.addSampler (static_cast<uint8_t> (s.rootKey), loops);
    return wave.writeTo (path);
}
} // namespace

std::vector<DemoGroup> makeDemoGroups()
{
    DemoGroup body;
    body.name = "Body";
    body.samples = { bodyTone (36, 0, 41), bodyTone (48, 42, 53), bodyTone (60, 54, 65), bodyTone (72, 66, 77),
                     bodyTone (84, 78, 127) };
    DemoGroup air;
    air.name = "Air";
    air.gainDb = -9.0f;
    air.samples = { airTone (48, 0, 59), airTone (72, 60, 127) };
    return { body, air };
}

std::string writeDemoInstrument (const std::string& folder, bool embedded)
{
    std::error_code ec;
    std::filesystem::create_directories (folder, ec);
    const std::string sampleFolder = "demo-samples";
    if (! embedded)
        std::filesystem::create_directories (folder + "/" + sampleFolder, ec);

    InstrumentWriter w;
    w.setEmbedded (embedded);
    // Both files are listed by the host as programs: their names tell them apart.
    w.name = embedded ? "Demo Tones (embedded)" : "Demo Tones (WAV files)";
    w.vendor = "QTVWin Demo";
    w.settings.instrumentColour = 0xFF3A6EA5u;
    // Headroom for the closing five-note chord of both layers with the reverb.
    w.settings.gainDb = -15.0f;
    w.settings.reverbEnabled = 1;
    w.settings.reverbMix = 0.2f;
    w.layout = "<player width=\"640\" height=\"240\"/>";

    for (const auto& group : makeDemoGroups())
    {
        MGroupSettings gs = makeDefaultGroupSettings();
        gs.gainDb = group.gainDb;
        gs.active = 1;
        auto& g = w.addGroup (group.name, gs);
        for (const auto& s : group.samples)
        {
            const bool air = group.name == "Air";
            if (embedded)
            {
                EmbeddedSample block;
                block.sampleRate = s.sampleRate;
                block.channels = 1;
                block.values = s.values;
                w.samples[s.name] = block;
                w.addZone (g, s.name, zoneFor (s, air));
            }
            else
            {
                if (! writeWave (folder + "/" + sampleFolder + "/" + s.name, s))
                    return {};
                // Stored the way instruments made on Windows name their samples.
                w.addZone (g, sampleFolder + "\\" + s.name, zoneFor (s, air));
            }
        }
    }

    const std::string path = folder + (embedded ? "/demo-embedded.qtx" : "/demo-external.qtx");
    return w.write (path) ? path : std::string();
}

bool writeDemoMidi (const std::string& path)
{
    MidiFileWriter m (480);
    const int conductor = m.addTrack();
    const int notes = m.addTrack();
    m.tempo (conductor, 0, 96.0);
    const uint32_t q = 480;
    // A rising arpeggio over C, A minor, F and G, then a held chord.
    const int chords[4][3] = { { 48, 55, 64 }, { 45, 52, 60 }, { 41, 48, 57 }, { 43, 50, 59 } };
    uint32_t tick = 0;
    for (const auto& chord : chords)
    {
        for (int i = 0; i < 3; ++i)
        {
            const int key = chord[i] + 12;
            m.noteOn (notes, tick + static_cast<uint32_t> (i) * q / 2, 0, key, 70 + 15 * i);
            m.noteOff (notes, tick + static_cast<uint32_t> (i) * q / 2 + q, 0, key);
        }
        m.noteOn (notes, tick, 0, chord[0] - 12, 90);
        m.noteOff (notes, tick + 2 * q - q / 8, 0, chord[0] - 12);
        tick += 2 * q;
    }
    for (int key : { 48, 60, 64, 67, 72 })
    {
        m.noteOn (notes, tick, 0, key, 96);
        m.noteOff (notes, tick + 4 * q, 0, key);
    }
    return m.write (path, 1);
}

} // namespace qtx::test
