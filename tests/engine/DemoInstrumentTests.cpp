/*
 * Runs end-to-end tests on a demo instrument written into a temporary folder, in an embedded and
 * an external variant. Each variant is loaded into MInstrument and rendered offline.
 * renderPairZeroLeft collects the left channel of output pair 0, oneNote builds a single held
 * note, and estimateFrequency measures pitch from the render. The tests check groups, zones,
 * names, player layout and background image. They also check pitch, level and headroom, that the
 * two variants render alike, and how the cutoff knob changes the sound.
 */
#include "engine/MGroup.h"
#include "engine/MInstrument.h"
#include "engine/io/InstrumentFile.h"
#include "tests/support/DemoInstrument.h"
#include "tests/support/OfflineRender.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

using namespace qtx::test;

namespace
{
/** Left channel of output pair 0 for a sequence. */
std::vector<float> renderPairZeroLeft (MInstrument& engine, const MidiSequence& sequence, double tail)
{
    // The callback receives each rendered block and appends channel 0 to out. It returns true for
    // every block.
    std::vector<float> out;
    RenderOptions options;
    options.tailSeconds = tail;
    // The unnamed int argument is not used here.
    renderSequence (engine, sequence, options, [&] (const float* const* channels, int, int frames) {
        out.insert (out.end(), channels[0], channels[0] + frames);
        return true;
    });
    return out;
}

MidiSequence oneNote (int key, double seconds)
{
    // The note-on is 0x90 with velocity 100. The note-off copies it as 0x80 with velocity 0 at the
    // given time, and the sequence length equals that time, so the render runs for the note plus
    // the tail.
    MidiSequence s;
    TimedMidiMessage on;
    on.bytes[0] = 0x90;
    on.bytes[1] = static_cast<uint8_t> (key);
    on.bytes[2] = 100;
    on.size = 3;
    TimedMidiMessage off = on;
    off.bytes[0] = 0x80;
    off.bytes[2] = 0;
    off.seconds = seconds;
    s.messages = { on, off };
    s.lengthSeconds = seconds;
    return s;
}

/** Fundamental frequency by normalised autocorrelation: the first lag that
    comes within 10 % of the best correlation, refined by a parabola. */
double estimateFrequency (const std::vector<float>& x, size_t from, size_t count, double rate)
{
    // At 44100 the lags run from 29 to 882, which covers about 50 Hz to 1500 Hz. The caller needs
    // from + count + maxLag + 1 samples; for the pitch test that is 4410 + 8820 + 883 = 14113,
    // within the 48510 rendered.
    const int minLag = static_cast<int> (rate / 1500.0);
    const int maxLag = static_cast<int> (rate / 50.0);
    std::vector<double> r (static_cast<size_t> (maxLag + 2), 0.0);
    // Lags one beyond each end are computed too, so every candidate has neighbours for the peak
    // test and the parabola.
    for (int lag = minLag - 1; lag <= maxLag + 1; ++lag)
    {
        double xy = 0.0, xx = 0.0, yy = 0.0;
        for (size_t i = from; i < from + count; ++i)
        {
            const double a = x[i];
            const double b = x[i + static_cast<size_t> (lag)];
            xy += a * b;
            xx += a * a;
            yy += b * b;
        }
        // Each value is the correlation normalised by both energies. When either window is silent
        // the value is 0, which avoids a division by zero.
        r[static_cast<size_t> (std::min (lag, maxLag + 1))] = xx > 0.0 && yy > 0.0 ? xy / std::sqrt (xx * yy) : 0.0;
    }
    double best = 0.0;
    for (int lag = minLag; lag <= maxLag; ++lag)
        best = std::max (best, r[static_cast<size_t> (lag)]);
    for (int lag = minLag; lag <= maxLag; ++lag)
    {
        const auto l = static_cast<size_t> (lag);
        // The first local maximum within 90 % of the best is taken rather than the best itself, so
        // a lag at a multiple of the period cannot win on a slightly higher value.
        if (r[l] >= 0.9 * best && r[l] >= r[l - 1] && r[l] >= r[l + 1])
        {
            const double denominator = r[l - 1] - 2.0 * r[l] + r[l + 1];
            // The shift is the vertex of the parabola through the three points. A flat triple has
            // denominator 0 and keeps the integer lag.
            const double shift = denominator != 0.0 ? 0.5 * (r[l - 1] - r[l + 1]) / denominator : 0.0;
            return rate / (lag + shift);
        }
    }
    // 0 means no qualifying peak was found.
    return 0.0;
}
} // namespace

TEST (DemoInstrument, BothVariantsLoadWithTwoGroups)
{
    TempFolder folder;
    for (const bool embedded : { true, false })
    {
        const auto path = writeDemoInstrument (folder.path(), embedded);
        ASSERT_FALSE (path.empty());
        MInstrument engine;
        ASSERT_TRUE (engine.loadInstrumentFile (path));
        // The two groups are Body with 5 zones and Air with 2, and both must be active after
        // loading.
        ASSERT_EQ (engine.getGroupCount(), 2);
        EXPECT_EQ (engine.getGroup (0)->name, "Body");
        EXPECT_EQ (engine.getGroup (0)->getZoneCount(), 5);
        EXPECT_EQ (engine.getGroup (1)->name, "Air");
        EXPECT_EQ (engine.getGroup (1)->getZoneCount(), 2);
        EXPECT_EQ (engine.getActiveGroups().size(), 2u);
    }
}

TEST (DemoInstrument, NotesSoundAtTheirPitch)
{
    TempFolder folder;
    const auto path = writeDemoInstrument (folder.path(), true);
    MInstrument engine;
    ASSERT_TRUE (engine.loadInstrumentFile (path));
    struct Case { int key; };
    // The expected pitch is 440 × 2^((key - 69) / 12). Key 45 gives 110 Hz and key 90 about 1480
    // Hz, just inside the estimator's 1500 Hz limit.
    for (const Case c : { Case { 45 }, Case { 57 }, Case { 69 }, Case { 76 }, Case { 90 } })
    {
        SCOPED_TRACE (c.key);
        const auto out = renderPairZeroLeft (engine, oneNote (c.key, 0.5), 0.6);
        const double expected = 440.0 * std::pow (2.0, (c.key - 69) / 12.0);
        // The pitch is measured from 0.1 s to 0.3 s, inside the held note.
        const double measured = estimateFrequency (out, 4410, 8820, 44100.0);
        EXPECT_NEAR (measured / expected, 1.0, 0.004) << measured;
        float peak = 0.0f;
        for (float v : out)
            peak = std::max (peak, std::abs (v));
        EXPECT_GT (peak, 0.05f);
        EXPECT_LT (peak, 1.0f);
        // Released and quiet by the end of the tail.
        float tailPeak = 0.0f;
        // 2205 samples is the last 50 ms of the 0.6 s tail after release.
        for (size_t i = out.size() - 2205; i < out.size(); ++i)
            tailPeak = std::max (tailPeak, std::abs (out[i]));
        EXPECT_LT (tailPeak, 0.01f);
    }
}

TEST (DemoInstrument, EmbeddedAndExternalVariantsRenderAlike)
{
    TempFolder folder;
    ASSERT_TRUE (writeDemoMidi (folder.file ("demo.mid")));
    MidiSequence phrase;
    std::string error;
    ASSERT_TRUE (readMidiFile (folder.file ("demo.mid"), phrase, error)) << error;
    // The phrase is read back from the MIDI file written just before, and it must hold more than
    // 20 messages.
    EXPECT_GT (phrase.messages.size(), 20u);

    std::vector<float> renders[2];
    for (const bool embedded : { true, false })
    {
        MInstrument engine;
        ASSERT_TRUE (engine.loadInstrumentFile (writeDemoInstrument (folder.path(), embedded)));
        // Index 0 holds the embedded render and index 1 the external one.
        renders[embedded ? 0 : 1] = renderPairZeroLeft (engine, phrase, 1.0);
    }
    ASSERT_EQ (renders[0].size(), renders[1].size());
    double energy = 0.0;
    for (size_t i = 0; i < renders[0].size(); ++i)
    {
        ASSERT_NEAR (renders[0][i], renders[1][i], 1e-6f) << i;
        energy += renders[0][i] * renders[0][i];
    }
    // A mean square above 1e-3 shows the matching renders are not both silence.
    EXPECT_GT (energy / static_cast<double> (renders[0].size()), 1e-3);
}

TEST (DemoInstrument, PhrasePeaksBelowFullScaleWithHeadroom)
{
    // The closing five-note chord of both layers with the reverb is the
    // loudest moment; it must not reach full scale in either channel.
    TempFolder folder;
    ASSERT_TRUE (writeDemoMidi (folder.file ("demo.mid")));
    MidiSequence phrase;
    std::string error;
    ASSERT_TRUE (readMidiFile (folder.file ("demo.mid"), phrase, error)) << error;
    MInstrument engine;
    ASSERT_TRUE (engine.loadInstrumentFile (writeDemoInstrument (folder.path(), true)));

    float peak = 0.0f;
    RenderOptions options;
    options.tailSeconds = 2.0;
    renderSequence (engine, phrase, options, [&] (const float* const* channels, int, int frames) {
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < frames; ++i)
                peak = std::max (peak, std::abs (channels[c][i]));
        return true;
    });
    // The 1e-9 floor keeps log10 away from zero. The printed peak must lie between -12 and -1
    // dBFS.
    const double peakDb = 20.0 * std::log10 (std::max (peak, 1e-9f));
    std::printf ("demo phrase peak: %.2f dBFS\n", peakDb);
    EXPECT_LT (peakDb, -1.0);
    EXPECT_GT (peakDb, -12.0);
}

TEST (DemoInstrument, TheCutoffKnobAudiblyClosesTheLowPass)
{
    // The CUTOFF knob writes its value x straight into the cutoff (its skew
    // makes x the fifth power of the knob's position p). Open by default, the
    // low-pass leaves the demo as it sounds without a filter; turned down it
    // takes the highs away, and near the bottom almost everything.
    TempFolder folder;
    const auto path = writeDemoInstrument (folder.path(), true);
    struct Energies
    {
        double total = 0.0, high = 0.0; // high: energy of the second difference
    };
    // Each render loads a fresh engine, so no setting from an earlier call carries over. Every
    // load must start with filter type 1 and cutoff 1.
    const auto render = [&path] (int filterType, double knobPosition) {
        MInstrument engine;
        EXPECT_TRUE (engine.loadInstrumentFile (path));
        EXPECT_EQ (engine.settings.filterType, 1);
        EXPECT_EQ (engine.settings.filterCutoff, 1.0f);
        engine.settings.filterType = filterType;
        // The knob position raised to the fifth power is the value the knob writes. For example,
        // 0.6 gives 0.07776.
        engine.settings.filterCutoff = static_cast<float> (std::pow (knobPosition, 5.0));
        engine.updateMasterParameters();
        const auto out = renderPairZeroLeft (engine, oneNote (60, 0.5), 0.2);
        Energies e;
        for (size_t i = 2; i < out.size(); ++i)
        {
            e.total += static_cast<double> (out[i]) * out[i];
            // Weighs a partial by its frequency to the fourth power.
            const double d = static_cast<double> (out[i]) - 2.0 * out[i - 1] + out[i - 2];
            e.high += d * d;
        }
        return e;
    };

    // Filter type 0 gives the reference without a filter. With the cutoff open, type 1 must stay
    // within 2 % in total energy and 5 % in high energy.
    const Energies unfiltered = render (0, 1.0);
    ASSERT_GT (unfiltered.total, 1.0);
    const Energies open = render (1, 1.0);
    EXPECT_NEAR (open.total / unfiltered.total, 1.0, 0.02);
    EXPECT_NEAR (open.high / unfiltered.high, 1.0, 0.05);

    // From a cutoff among the tone's partials downward, each turn darkens it
    // further; near the bottom even the fundamental goes.
    struct Case
    {
        double position;     // of the knob, 0..1
        double maxHighShare; // of the open filter's high energy
    };
    double previousHigh = open.high;
    for (const Case c : { Case { 0.6, 0.5 }, Case { 0.5, 0.15 }, Case { 0.4, 0.02 }, Case { 0.3, 0.001 } })
    {
        SCOPED_TRACE (c.position);
        const Energies e = render (1, c.position);
        // The printed frequency maps the cutoff onto 20 Hz..20 kHz. For example, 0.6 gives 20 +
        // 19980 × 0.07776 ≈ 1574 Hz, and 0.3 gives about 69 Hz.
        std::printf ("cutoff knob at %.1f (%.0f Hz): high energy %.4f of open, total %.4f\n", c.position,
                     20.0 + 19980.0 * std::pow (c.position, 5.0), e.high / open.high, e.total / open.total);
        EXPECT_LT (e.high, previousHigh);
        EXPECT_LT (e.high / open.high, c.maxHighShare);
        // Only the 0.3 case lies below 0.35, and there even the total energy must fall under 2 %
        // of the open filter's.
        if (c.position < 0.35)
        {
            EXPECT_LT (e.total / open.total, 0.02);
        }
        previousHigh = e.high;
    }
}

TEST (DemoInstrument, VariantsCarryDistinctNames)
{
    // A host lists each file as a program by its name.
    TempFolder folder;
    std::string names[2];
    for (const bool embedded : { true, false })
    {
        const auto path = writeDemoInstrument (folder.path(), embedded);
        ASSERT_FALSE (path.empty());
        // Only the name that readInstrumentSummary fills in is used; its return value is not
        // checked.
        readInstrumentSummary (path, names[embedded ? 0 : 1], false);
        // rfind from position 0 returning 0 means the name begins with "Demo Tones".
        EXPECT_EQ (names[embedded ? 0 : 1].rfind ("Demo Tones", 0), 0u) << names[embedded ? 0 : 1];
    }
    EXPECT_NE (names[0], names[1]);
}

TEST (DemoInstrument, BothVariantsCarryThePlayerLayoutAndBackground)
{
    TempFolder folder;
    const auto layout = makeDemoPlayerLayout();
    const auto background = demoPlayerBackground();
    ASSERT_GT (background.size(), 8u);
    // A background longer than 8 bytes is required before its first four bytes are compared with
    // the PNG signature.
    EXPECT_EQ (std::string (background.begin(), background.begin() + 4), "\x89PNG");
    for (const bool embedded : { true, false })
    {
        MInstrument engine;
        ASSERT_TRUE (engine.loadInstrumentFile (writeDemoInstrument (folder.path(), embedded)));
        const auto identity = engine.getIdentity();
        ASSERT_NE (identity, nullptr);
        // Both variants must carry exactly the layout XML and image bytes that the support code
        // builds.
        EXPECT_EQ (identity->layoutXml, layout) << embedded;
        EXPECT_EQ (identity->image, background) << embedded;
    }
}
