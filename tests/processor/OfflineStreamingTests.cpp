// A host rendering offline runs far ahead of real time: a streamed
// instrument with the smallest stream buffers, played through the plug-in in
// 512-frame blocks, must sound exactly as the same instrument from memory.

#include "engine/MInstrument.h"
#include "tests/processor/ProcessorTestSupport.h"
#include "tests/support/EngineFixtures.h"
#include "tests/support/LongInstrument.h"

#include <gtest/gtest.h>

#include <cstdio>

// Renders one note through the plug-in twice, first in real time and then offline, beside the same
// note from memory. Only the offline pass must match the reference sample for sample and keep no
// silent frame where the reference sounds.
TEST (OfflineStreaming, AStreamedNoteRenderedOfflineHasNoSilentFrames)
{
    qtx::test::forgetSettings();
    juce::TemporaryFile holder;
    const auto root = holder.getFile();
    const auto instruments = root.getChildFile ("QTVWin.instruments");
    ASSERT_TRUE (instruments.createDirectory());
    const auto folder = instruments.getFullPathName().toStdString();
    // Only the copy under QTVWin.instruments is what the processor scans; memory.qtx sits at root,
    // outside that folder, and is loaded straight into an MInstrument.
    ASSERT_FALSE (qtx::test::writeLongInstrument (folder, "long.qtx", true, MInstrument::kMinStreamBufferFrames).empty());
    const juce::File reference (root.getChildFile ("memory.qtx"));
    ASSERT_FALSE (qtx::test::writeLongInstrument (root.getFullPathName().toStdString(), "memory.qtx", false,
                                                  MInstrument::kMinStreamBufferFrames).empty());

    // 200 blocks of 512 frames make 102400 frames, about 2.32 s at 44.1 kHz.
    constexpr int kBlocks = 200, kBlockSize = 512;
    qtx::test::Outputs expected (2, kBlockSize);

    int silent[2] = { 0, 0 };
    for (bool offline : { false, true })
    {
        auto processor = qtx::test::makeProcessor (root);
        ASSERT_TRUE (qtx::test::waitForLoad (*processor));
        // The offline flag is set before prepareToPlay, so preparation already sees the mode for
        // this pass.
        processor->setNonRealtime (offline);
        processor->prepareToPlay (44100.0, kBlockSize);

        // The same note from memory, block by block beside it.
        MInstrument memory;
        ASSERT_TRUE (memory.loadInstrumentFile (reference.getFullPathName().toStdString()));
        // Queued at frame 0 so the reference note starts with the plug-in's note-on in block 0.
        memory.queueMidiEvent (0x90, 0, 60, 127, 0);

        juce::MidiBuffer midi;
        midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 127), 0);
        for (int b = 0; b < kBlocks; ++b)
        {
            // All 32 output channels are passed, but only channels 0 and 1 are compared.
            juce::AudioBuffer<float> buffer (32, kBlockSize);
            processor->processBlock (buffer, midi);
            // The note-on goes out in the first block only; later blocks get no events.
            midi.clear();
            expected.render (memory, kBlockSize);
            for (int i = 0; i < kBlockSize; ++i)
            {
                const float l = buffer.getSample (0, i), r = buffer.getSample (1, i);
                const bool sounds = expected.at (0, i) != 0.0f || expected.at (1, i) != 0.0f;
                // A frame counts as silent only when the reference sounds on either side while
                // both plug-in channels are exactly zero.
                if (sounds && l == 0.0f && r == 0.0f)
                    ++silent[offline ? 1 : 0];
                if (offline)
                {
                    // Exact float equality, not a tolerance: the offline path must reproduce the
                    // memory path bit for bit.
                    ASSERT_EQ (l, expected.at (0, i)) << "block " << b << ", frame " << i;
                    ASSERT_EQ (r, expected.at (1, i)) << "block " << b << ", frame " << i;
                }
            }
        }
        // The processor is destroyed before the next pass builds a fresh one on the same folder.
        processor.reset();
    }
    std::printf ("[ figures  ] silent frames of a streamed note through the plug-in, %d frames in %d-frame blocks: "
                 "real time %d, offline %d\n",
                 kBlocks * kBlockSize, kBlockSize, silent[0], silent[1]);
    // Only the offline count is asserted; the real-time count is printed as a figure.
    EXPECT_EQ (silent[1], 0);
    root.deleteRecursively();
}
