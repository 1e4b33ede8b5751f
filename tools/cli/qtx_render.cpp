// Renders a standard MIDI file through an instrument file with the engine
// alone, and writes the 16 stereo pairs (32 channels) or one chosen pair to
// a WAV file.
//
//     qtx_render INSTRUMENT.qtx SONG.mid OUT.wav [--pair N] [--rate HZ]
//                [--block FRAMES] [--tail SECONDS] [--bits 16|24]

#include "engine/MInstrument.h"
#include "tests/support/MidiFile.h"
#include "tests/support/OfflineRender.h"
#include "tests/support/WaveFileOutput.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace
{
// Answers every progress report with true and ignores group and parameter notifications; the only
// visible output is a line on stderr for each sample path the engine cannot find.
class Reporter : public QTXDelegate
{
public:
    bool reportProgress (float, const std::string&, const std::string&) override { return true; }
    void activeGroupsChanged() override {}
    // Writes nothing into the answer buffer, so no other path is offered for the sample.
    void locateMissingSample (const std::string& samplePath, char*) override
    {
        std::fprintf (stderr, "missing sample: %s\n", samplePath.c_str());
    }
    void parametersChanged() override {}
};

// Returns 2 for any argument problem, which main hands back as the exit code, apart from the 1
// used when a file cannot be read or written.
int usage (const char* self)
{
    std::fprintf (stderr,
                  "usage: %s INSTRUMENT.qtx SONG.mid OUT.wav [--pair N] [--rate HZ] [--block FRAMES]\n"
                  "       [--tail SECONDS] [--bits 16|24]\n"
                  "Writes all 16 stereo pairs (32 channels), or pair N (0..15) as a stereo file.\n",
                  self);
    return 2;
}

// Uses 20·log10, so 0.5 gives about -6.02 dB and 1.0 gives 0 dB; zero or a negative gain yields
// -infinity, which printf shows as -inf.
double gainToDb (float gain)
{
    return gain > 0.0f ? 20.0 * std::log10 (gain) : -INFINITY;
}

// Raises peak to the largest magnitude among count samples; a sample that
// is no number raises nothing. Eight running maxima, so the loop vectorises.
float raisePeak (float peak, const float* x, int count)
{
    // Every lane starts at the incoming peak, so the result never falls below it. With 10 samples,
    // samples 0 to 7 go one per lane and samples 8 and 9 go into lane 0 in the tail loop.
    float lane[8] = { peak, peak, peak, peak, peak, peak, peak, peak };
    int i = 0;
    for (; i + 8 <= count; i += 8)
        for (int k = 0; k < 8; ++k)
        {
            const float a = std::fabs (x[i + k]);
            lane[k] = a > lane[k] ? a : lane[k];
        }
    for (; i < count; ++i)
    {
        const float a = std::fabs (x[i]);
        lane[0] = a > lane[0] ? a : lane[0];
    }
    // Folds the eight lanes into one value once all samples are scanned.
    for (int k = 1; k < 8; ++k)
        peak = lane[k] > peak ? lane[k] : peak;
    return lane[0] > peak ? lane[0] : peak;
}
} // namespace

int main (int argc, char** argv)
{
    // The instrument, MIDI and output paths are all required.
    if (argc < 4)
        return usage (argv[0]);
    // Sample names are resolved against the instrument's folder, which an
    // absolute path always names.
    const std::string instrumentPath = std::filesystem::absolute (argv[1]).string();
    const std::string midiPath = argv[2];
    const std::string outPath = argv[3];
    int pair = -1;
    int bits = 16;
    qtx::test::RenderOptions options;
    // Options come as name and value pairs. A name with no value after it, or an unknown name,
    // ends in usage. atoi and atof give 0 for text that is not a number.
    for (int i = 4; i < argc; ++i)
    {
        const std::string option = argv[i];
        if (i + 1 >= argc)
            return usage (argv[0]);
        const char* value = argv[++i];
        if (option == "--pair")
            pair = std::atoi (value);
        else if (option == "--rate")
            options.sampleRate = static_cast<float> (std::atof (value));
        else if (option == "--block")
            options.blockSize = std::atoi (value);
        else if (option == "--tail")
            options.tailSeconds = std::atof (value);
        else if (option == "--bits")
            bits = std::atoi (value);
        else
            return usage (argv[0]);
    }
    // A pair of -1 means all 16 pairs. The rate must be 8000 to 384000 Hz, the block 1 to 65536
    // frames, and bits 16 or 24, so a zero from a bad number fails here.
    if (pair < -1 || pair > 15 || options.sampleRate < 8000.0f || options.sampleRate > 384000.0f
        || options.blockSize < 1 || options.blockSize > 65536 || (bits != 16 && bits != 24))
        return usage (argv[0]);

    qtx::test::MidiSequence sequence;
    std::string error;
    if (! qtx::test::readMidiFile (midiPath, sequence, error))
    {
        std::fprintf (stderr, "%s: %s\n", midiPath.c_str(), error.c_str());
        return 1;
    }

    // The engine is held in a unique_ptr so it can be reset explicitly later. The reporter is
    // declared after it and would otherwise be destroyed first while the engine still points at
    // it.
    auto engine = std::make_unique<MInstrument>();
    Reporter reporter;
    engine->setDelegate (&reporter);
    if (! engine->loadInstrumentFile (instrumentPath))
    {
        std::fprintf (stderr, "Unable to load this instrument: %s\n", instrumentPath.c_str());
        return 1;
    }

    const int outChannels = pair < 0 ? 32 : 2;
    qtx::test::WaveFileOutput out;
    if (! out.open (outPath, outChannels, static_cast<int> (options.sampleRate), bits))
    {
        std::fprintf (stderr, "cannot write %s\n", outPath.c_str());
        return 1;
    }

    // Peaks are kept for all 32 channels even when only one pair is written, so the report covers
    // every pair.
    std::vector<float> peaks (32, 0.0f);
    const auto started = std::chrono::steady_clock::now();
    const int64_t frames = qtx::test::renderSequence (
        *engine, sequence, options, [&] (const float* const* channels, int numChannels, int count) {
            // Pairs the engine left silent peak at 0.
            const uint64_t sounding = engine->getSoundingPairs();
            for (int c = 0; c < numChannels; ++c)
                if (((sounding >> (c / 2)) & 1) != 0)
                    peaks[static_cast<size_t> (c)] = raisePeak (peaks[static_cast<size_t> (c)], channels[c], count);
            // For a chosen pair, the output starts at channel 2·pair, so pair 3 writes channels 6
            // and 7. The write's result is returned to renderSequence.
            return out.write (pair < 0 ? channels : channels + 2 * pair, count);
        });
    const double elapsed = std::chrono::duration<double> (std::chrono::steady_clock::now() - started).count();
    // Ends the engine while the reporter it uses is still alive.
    engine.reset();
    if (! out.close())
    {
        std::fprintf (stderr, "cannot write %s\n", outPath.c_str());
        return 1;
    }

    // For example, 441000 frames at 44100 Hz gives 10 s.
    const double seconds = static_cast<double> (frames) / options.sampleRate;
    std::printf ("instrument: %s\n", instrumentPath.c_str());
    std::printf ("midi: %s (format %d, %d track(s), %zu messages, %.2f s)\n", midiPath.c_str(), sequence.format,
                 sequence.trackCount, sequence.messages.size(), sequence.lengthSeconds);
    std::printf ("wrote %s: %d channels, %d-bit, %.0f Hz, %.2f s\n", outPath.c_str(), outChannels, bits,
                 static_cast<double> (options.sampleRate), seconds);
    for (int p = 0; p < 16; ++p)
    {
        const float peak = std::max (peaks[static_cast<size_t> (2 * p)], peaks[static_cast<size_t> (2 * p + 1)]);
        // Lists only pairs that reached a nonzero peak, plus pair 0 when all pairs were written,
        // or the chosen pair otherwise, so the written output is always reported.
        if (peak > 0.0f || p == std::max (pair, 0))
            std::printf ("pair %2d peak %7.2f dBFS%s\n", p, gainToDb (peak), p == pair ? " (written)" : "");
    }
    // Divides rendered audio time by wall time and prints 0 when no time was measured.
    std::printf ("rendered %.1f times faster than real time\n", elapsed > 0.0 ? seconds / elapsed : 0.0);
    return 0;
}
