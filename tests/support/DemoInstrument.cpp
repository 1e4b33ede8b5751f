#include "tests/support/DemoInstrument.h"

#include "tests/support/DemoImageData.h"
#include "tests/support/InstrumentWriter.h"
#include "tests/support/MidiFile.h"
#include "tests/support/WaveWriter.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <sstream>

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

/** Scales the values so their level over the first frames is rms. */
void normaliseLevel (std::vector<float>& values, size_t frames, double rms)
{
    frames = std::min (frames, values.size());
    double sum = 0.0;
    for (size_t i = 0; i < frames; ++i)
        sum += static_cast<double> (values[i]) * values[i];
    if (sum > 0.0)
    {
        const auto scale = static_cast<float> (rms / std::sqrt (sum / static_cast<double> (frames)));
        for (float& v : values)
            v *= scale;
    }
}

/** A plucked-sounding tone: sixteen partials, the higher ones dying sooner,
    so its attack is bright enough for the master low-pass to be heard. */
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
        for (int n = 1; n <= 16 && n * f < kRate * 0.45; ++n)
            v += std::sin (2.0 * kPi * n * f * t) / n * std::exp (-t * (1.5 + 0.8 * n));
        const double attack = std::min (1.0, t / 0.005);
        s.values[static_cast<size_t> (i)] = static_cast<float> (v * attack);
    }
    // Judged by its level, not its peak: the bright attack peaks higher for
    // the same loudness (about 0.94 of full scale here).
    normaliseLevel (s.values, kRate / 4, 0.36);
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

std::string toMemoryBlockBase64 (const uint8_t* data, size_t size)
{
    static const char alphabet[] = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+";
    std::string out = std::to_string (size) + ".";
    const size_t bits = size * 8;
    for (size_t start = 0; start < bits; start += 6)
    {
        unsigned value = 0;
        for (unsigned k = 0; k < 6 && start + k < bits; ++k)
        {
            const size_t p = start + k;
            value |= ((data[p / 8] >> (p % 8)) & 1u) << k;
        }
        out += alphabet[value];
    }
    return out;
}

std::vector<uint8_t> demoPlayerBackground()
{
    const auto& background = demo_images::files().front();
    return { background.data, background.data + background.size };
}

namespace
{
// Colours of the layout (AARRGGBB).
constexpr const char* kWhite = "ffffffff";
constexpr const char* kLcdText = "ffbfe3ff";
constexpr const char* kComboText = "ffdfe6ec";
constexpr const char* kComboBackground = "ff161b21";
constexpr const char* kComboOutline = "ff3b4652";
constexpr const char* kComboButton = "ff262d35";
constexpr const char* kAccent = "ff4fb0f0";

/** One control element, attributes in the order given. */
std::string element (const std::string& name, std::initializer_list<std::pair<const char*, std::string>> attributes)
{
    std::string out = "  <" + name;
    for (const auto& [key, value] : attributes)
        out += std::string (" ") + key + "=\"" + value + "\"";
    return out + "/>\n";
}

std::string combo (int x, int y, int w, int id)
{
    return element ("combo", { { "x", std::to_string (x) }, { "y", std::to_string (y) }, { "width", std::to_string (w) },
                               { "height", "18" }, { "2", std::to_string (id) }, { "16779876", kComboText },
                               { "16780388", kComboOutline }, { "16780644", kComboButton }, { "16780900", kAccent },
                               { "16780132", kComboBackground } });
}

std::string knob (int x, int y, int id, const std::string& mask = {})
{
    std::string out = element ("knob", { { "x", std::to_string (x) }, { "y", std::to_string (y) }, { "1", "0" },
                                         { "11", "64" }, { "2", std::to_string (id) } });
    if (! mask.empty())
        out.insert (out.size() - 3, " 9=\"" + mask + "\"");
    return out;
}

std::string switchButton (int x, int y, int id, const std::string& mask = {})
{
    std::string out = element ("button", { { "x", std::to_string (x) }, { "y", std::to_string (y) }, { "width", "28" },
                                           { "height", "14" }, { "1", "2" }, { "3", "1" }, { "2", std::to_string (id) } });
    if (! mask.empty())
        out.insert (out.size() - 3, " 9=\"" + mask + "\"");
    return out;
}

std::string label (int x, int y, int w, int h, int id, float fontHeight, const char* colour)
{
    std::ostringstream height;
    height << fontHeight;
    return element ("label", { { "x", std::to_string (x) }, { "y", std::to_string (y) }, { "width", std::to_string (w) },
                               { "height", std::to_string (h) }, { "2", std::to_string (id) }, { "5", "33" },
                               { "7", height.str() }, { "8", "" }, { "16777957", colour } });
}

/** The images element: image n is the n-th control picture, its base64
    text broken into lines. */
std::string imagesElement()
{
    std::string out = "  <images>\n";
    const auto& files = demo_images::files();
    for (size_t i = 1; i < files.size(); ++i)
    {
        const std::string number = std::to_string (i - 1);
        const std::string text = toMemoryBlockBase64 (files[i].data, files[i].size);
        out += "    <" + number + ">";
        for (size_t at = 0; at < text.size(); at += 96)
            out += "\n      " + text.substr (at, 96);
        out += "\n    </" + number + ">\n";
    }
    return out + "  </images>\n";
}
} // namespace

std::string makeDemoPlayerLayout()
{
    // Positions fit the background drawn by tools/images/MakeDemoImages.cpp.
    // Images: 0 knob strip, 1 panic, 2 switch, 3..5 note pads C2 C3 C4,
    // 6 fader thumb, 7 meter, 8 VU strip, 9 load button.
    std::string x = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    x += "<player width=\"" + std::to_string (kDemoPlayerWidth) + "\" height=\"" + std::to_string (kDemoPlayerHeight)
         + "\">\n";
    x += imagesElement();

    // Title bar and display. The load button opens any instrument file: a
    // press on the name opens the list's menu instead.
    x += label (14, 6, 300, 22, 1, 17.0f, kWhite);
    x += element ("button", { { "x", "320" }, { "y", "7" }, { "width", "64" }, { "height", "20" }, { "1", "9" }, { "2", "3" } });
    x += element ("button", { { "x", "640" }, { "y", "5" }, { "width", "24" }, { "height", "24" }, { "1", "1" }, { "2", "9" } });
    x += label (80, 47, 238, 20, 2, 13.0f, kLcdText);
    x += label (80, 68, 238, 20, 3, 12.0f, kLcdText);
    x += combo (80, 98, 90, 1);
    x += combo (230, 98, 90, 3);

    // Layers: a switch per group and the Air layer's level.
    x += switchButton (346, 64, 102, "1");
    x += switchButton (346, 86, 102, "2");
    x += element ("fader", { { "x", "452" }, { "y", "58" }, { "width", "24" }, { "height", "60" }, { "1", "6" },
                             { "2", "100" }, { "9", "2" } });

    // Output 1 on the VU, outputs 1 and 2 on the meters.
    x += element ("vu", { { "x", "504" }, { "y", "58" }, { "1", "8" }, { "11", "48" }, { "4", "-24,3" }, { "2", "1" } });
    x += element ("meter", { { "x", "622" }, { "y", "58" }, { "width", "8" }, { "height", "60" }, { "1", "7" }, { "2", "1" } });
    x += element ("meter", { { "x", "638" }, { "y", "58" }, { "width", "8" }, { "height", "60" }, { "1", "7" }, { "2", "2" } });

    // Master: gain, pan, the tune of both groups, the filter cutoff.
    x += knob (22, 156, 2);
    x += knob (80, 156, 3);
    x += knob (138, 156, 107, "3");
    x += knob (196, 156, 10);

    // Effects, each section with its switch.
    x += switchButton (272, 137, 201);
    x += knob (276, 156, 405);
    x += knob (338, 156, 406);
    x += knob (400, 156, 407);
    // Wide enough for the longest tempo division, so one above the other.
    x += combo (278, 222, 180, 200);
    x += combo (278, 243, 180, 201);
    x += switchButton (476, 137, 202);
    x += knob (489, 156, 410);
    x += switchButton (572, 137, 203);
    x += knob (568, 156, 411);
    x += knob (618, 156, 414);

    // Play: note pads and the keyboard.
    const int pads[3][2] = { { 48, 3 }, { 60, 4 }, { 72, 5 } };
    for (int i = 0; i < 3; ++i)
        x += element ("button", { { "x", "12" }, { "y", std::to_string (278 + 22 * i) }, { "width", "74" }, { "height", "20" },
                                  { "1", std::to_string (pads[i][1]) }, { "2", "10" }, { "10", std::to_string (pads[i][0]) } });
    x += element ("keyboard", { { "x", "92" }, { "y", "276" }, { "width", "578" }, { "height", "68" }, { "4", "36,96" },
                                { "3", "1" }, { "2", "1" }, { "16797799", "404fb0f0" }, { "16797800", "a04fb0f0" } });
    return x + "</player>\n";
}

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
    // A low-pass, open by default, for the CUTOFF knob to close.
    w.settings.filterType = 1;
    w.settings.filterCutoff = 1.0f;
    w.layout = makeDemoPlayerLayout();
    w.image = demoPlayerBackground();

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
