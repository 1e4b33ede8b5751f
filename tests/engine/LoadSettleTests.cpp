// A load leaves nothing gliding: the first note after it sounds as the same
// note does a moment later.

#include "engine/MGroup.h"
#include "engine/MInstrument.h"
#include "tests/support/EngineFixtures.h"
#include "tests/support/InstrumentWriter.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

using namespace qtx::test;

namespace
{
    // 32 blocks of 64 frames of the note are compared.
    constexpr int kNoteFrames = 2048;

    // A held tone at -15 dB behind the low-pass, distortion, delay and
    // reverb, each with other values than a new engine's.
    std::string writeInstrument (const TempFolder& folder)
    {
        InstrumentWriter w;
        w.setEmbedded (true);
        w.setSixteenBitSamples (false);
        w.settings.pendingDiskStreaming = 0;
        w.settings.pendingVoiceCount = 4;
        // The -15 dB level here becomes the master gain checked by the second test.
        w.settings.gainDb = -15.0f;
        w.settings.filterType = 1;
        w.settings.filterCutoff = 0.5f;
        w.settings.distortionEnabled = 1;
        w.settings.distortionGain = 0.4f;
        w.settings.distortionMix = 0.3f;
        w.settings.delayEnabled = 1;
        w.settings.delayTimeSeconds = 0.01f;
        w.settings.delayFeedback = 0.3f;
        w.settings.delayMix = 0.3f;
        w.settings.reverbEnabled = 1;
        w.settings.reverbMix = 0.2f;
        w.samples["tone"] = EmbeddedSample::sine (44100, 1, 441.0, 30000, 0.8f);
        auto& group = w.addGroup ("Tone");
        MZoneSettings z = zoneRecord (0, 127, 60, 30000);
        z.loopMode = 2;
        z.loopStart = 10000;
        z.loopEnd = 20000;
        w.addZone (group, "tone", z);
        const std::string path = folder.file ("settle.qtx");
        // EXPECT rather than ASSERT, because an ASSERT cannot be used in a function that returns a
        // value.
        EXPECT_TRUE (w.write (path));
        return path;
    }

    // Renders the note at the first sample after silenceFrames of silence,
    // offline, right after a load (and what follows it).
    std::vector<float> renderNote (const std::string& path, int silenceFrames,
                                   const std::function<void (MInstrument&)>& afterLoad)
    {
        MInstrument engine;
        EXPECT_TRUE (engine.loadInstrumentFile (path));
        // This runs between the load and the first rendered block, where a host would restore its
        // state.
        if (afterLoad)
            afterLoad (engine);
        engine.setNonRealtime (true);
        Outputs out (2, 8192);
        // With 4410 frames this renders 69 blocks, 4416 frames. With 0 it renders none, so the
        // note starts in the very first block.
        for (int done = 0; done < silenceFrames; done += 64)
            out.render (engine, 64);
        // The note-on sits at offset 0 of the next block, so both renders start the note on a
        // block boundary.
        engine.queueMidiEvent (0x90, 0, 60, 100, 0);
        std::vector<float> note;
        for (int done = 0; done < kNoteFrames; done += 64)
        {
            out.render (engine, 64);
            for (int i = 0; i < 64; ++i)
                note.push_back (out.at (0, i));
        }
        return note;
    }
} // namespace

TEST (LoadSettle, TheFirstNoteAfterALoadSoundsAsTheSameNoteLater)
{
    TempFolder folder;
    const std::string path = writeInstrument (folder);
    struct Case { const char* name; std::function<void (MInstrument&)> afterLoad; };
    const Case cases[] = {
        { "the load alone", {} },
        // A host's saved state arrives after the load, before the first block.
        { "a state after the load", [] (MInstrument& engine) {
              engine.settings.gainDb = -6.0f;
              engine.settings.distortionMix = 0.6f;
              engine.settings.delayMix = 0.1f;
              engine.updateMasterParameters();
          } },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Each render uses the same file and a fresh engine, so only the silence before the note
        // differs.
        const std::vector<float> first = renderNote (path, 0, c.afterLoad);
        const std::vector<float> later = renderNote (path, 4410, c.afterLoad);
        ASSERT_EQ (first.size(), later.size());
        // loudest guards against a silent render, where the two would match trivially.
        float loudest = 0.0f, largest = 0.0f;
        int worstAt = -1;
        for (size_t i = 0; i < first.size(); ++i)
        {
            loudest = std::max (loudest, std::fabs (later[i]));
            if (std::fabs (first[i] - later[i]) > largest)
            {
                largest = std::fabs (first[i] - later[i]);
                worstAt = static_cast<int> (i);
            }
        }
        EXPECT_GT (loudest, 0.05f);
        // Any value still gliding after the load would make the first note differ from the later
        // one by far more than 1e-6.
        EXPECT_LE (largest, 1e-6f) << "at sample " << worstAt;
    }
}

TEST (LoadSettle, ALoadSetsTheMasterGainToTheInstrumentsLevel)
{
    TempFolder folder;
    const std::string path = writeInstrument (folder);
    MInstrument engine;
    ASSERT_TRUE (engine.loadInstrumentFile (path));
    // 10^(-15/20), about 0.178.
    EXPECT_FLOAT_EQ (engine.getMasterGain(), std::pow (10.0f, -15.0f / 20.0f));
    // The gain already equals its target, so no glide is left to run after the load.
    EXPECT_EQ (engine.getMasterGain(), engine.getMasterGainTarget());
}
