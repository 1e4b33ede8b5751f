#include "engine/MGroup.h"
#include "engine/voice/MVoice.h"
#include "processor/CQTVParameters.h"
#include "tests/processor/ProcessorTestSupport.h"

#include <gtest/gtest.h>

#include <thread>

namespace
{
struct AudioPathTest : ::testing::Test
{
    juce::TemporaryFile folderHolder;
    juce::File folder;
    std::unique_ptr<CQTV> processor;

    void SetUp() override
    {
        qtx::test::forgetSettings();
        folder = folderHolder.getFile();
        folder.createDirectory();
        qtx::test::writeDemoInstruments (folder);
        processor = qtx::test::makeProcessor (folder);
        ASSERT_TRUE (qtx::test::waitForLoad (*processor));
        processor->prepareToPlay (44100.0, 256);
    }
    void TearDown() override
    {
        processor.reset();
        folder.deleteRecursively();
    }

    juce::AudioBuffer<float> block (juce::MidiBuffer& midi, int samples = 256)
    {
        juce::AudioBuffer<float> buffer (32, samples);
        processor->processBlock (buffer, midi);
        return buffer;
    }

    int activeVoices() const
    {
        int n = 0;
        for (int i = 0; i < processor->engine.getVoiceCount(); ++i)
            if (processor->engine.getVoice (i)->isActive() && ! processor->engine.getVoice (i)->isReleasing())
                ++n;
        return n;
    }
};
} // namespace

TEST_F (AudioPathTest, MidiOfUpToThreeBytesReachesTheEngine)
{
    juce::MidiBuffer midi;
    const juce::uint8 sysex[] = { 0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7 };
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 99), 17);
    midi.addEvent (sysex, 6, 20);
    midi.addEvent (juce::MidiMessage::programChange (1, 5), 30);
    midi.addEvent (juce::MidiMessage::controllerEvent (1, 74, 33), 40);
    block (midi);
    EXPECT_TRUE (midi.isEmpty()); // nothing goes back to the host
    EXPECT_EQ (processor->engine.getNoteVelocity (60), 99);
    EXPECT_EQ (processor->engine.getProgram(), 5);
    EXPECT_EQ (processor->engine.getControllerValue (74), 33);
    EXPECT_GT (activeVoices(), 0);
}

TEST_F (AudioPathTest, EchoReachesAVisibleEditorOnlyAndCarriesTheOffset)
{
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 64, (juce::uint8) 90), 17);
    midi.addEvent (juce::MidiMessage::programChange (1, 2), 18);
    block (midi);
    juce::MidiMessage echoed;
    EXPECT_FALSE (processor->echoQueue.pop (echoed)); // no editor

    processor->setEditorVisible (true);
    juce::MidiBuffer again;
    again.addEvent (juce::MidiMessage::noteOn (1, 64, (juce::uint8) 90), 17);
    again.addEvent (juce::MidiMessage::programChange (1, 2), 18);
    block (again);
    ASSERT_TRUE (processor->echoQueue.pop (echoed));
    EXPECT_TRUE (echoed.isNoteOn());
    EXPECT_EQ (echoed.getTimeStamp(), 17.0);
    EXPECT_FALSE (processor->echoQueue.pop (echoed)); // program change is not echoed
    EXPECT_TRUE (processor->keyboardState.isNoteOn (1, 64));

    processor->setNonRealtime (true);
    juce::MidiBuffer offline;
    offline.addEvent (juce::MidiMessage::noteOff (1, 64), 3);
    block (offline);
    EXPECT_FALSE (processor->echoQueue.pop (echoed));
}

TEST_F (AudioPathTest, PeakArrayHoldsChannelAndSideMaxima)
{
    // Second group on pair 2 (channels 4 and 5), so even and odd sides
    // collect from two pairs.
    ASSERT_GE (processor->engine.getGroupCount(), 2);
    processor->engine.getGroup (1)->settings.outputPair = 2;
    processor->clearPeakMeters();
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 127), 0);
    juce::AudioBuffer<float> buffer (32, 4096);
    processor->processBlock (buffer, midi);
    float even = 0, odd = 0;
    for (int c = 0; c < 32; ++c)
    {
        const float peak = buffer.getMagnitude (c, 0, 4096);
        EXPECT_EQ (processor->getPeakMeter (c), peak) << c;
        (c % 2 == 0 ? even : odd) = std::max ((c % 2 == 0 ? even : odd), peak);
    }
    EXPECT_GT (processor->getPeakMeter (4), 0.0f);
    EXPECT_EQ (processor->getPeakMeter (32), even);
    EXPECT_EQ (processor->getPeakMeter (33), odd);

    // A quieter block leaves the held maxima alone.
    const float held = processor->getPeakMeter (0);
    juce::AudioBuffer<float> quiet (32, 64);
    juce::MidiBuffer none;
    processor->engine.releaseVoices (false, true);
    processor->processBlock (quiet, none);
    EXPECT_GE (processor->getPeakMeter (0), held);

    // Offline blocks leave the array alone.
    processor->clearPeakMeters();
    processor->setNonRealtime (true);
    juce::MidiBuffer note;
    note.addEvent (juce::MidiMessage::noteOn (1, 62, (juce::uint8) 127), 0);
    juce::AudioBuffer<float> offline (32, 1024);
    processor->processBlock (offline, note);
    EXPECT_GT (offline.getMagnitude (0, 0, 1024), 0.0f);
    EXPECT_EQ (processor->getPeakMeter (0), 0.0f);
}

TEST_F (AudioPathTest, TempoGoesToTheEngineOnlyWhenItMoves)
{
    qtx::test::FixedPlayHead head;
    processor->setPlayHead (&head);
    struct Step { double bpm; int denominator; float expectedBpm; int expectedDenominator; };
    const Step steps[] = {
        { 120.0, 4, 120.0f, 4 },
        { 120.08, 4, 120.0f, 4 },  // within 0.1 bpm: nothing changes
        { 120.2, 4, 120.2f, 4 },
        { 120.2, 8, 120.2f, 8 },   // denominator alone
    };
    for (const auto& s : steps)
    {
        head.bpm = s.bpm;
        head.denominator = s.denominator;
        juce::MidiBuffer none;
        block (none, 32);
        EXPECT_FLOAT_EQ (processor->engine.getTempoBpm(), s.expectedBpm) << s.bpm;
        EXPECT_EQ (processor->engine.getTimeSigDenominator(), s.expectedDenominator) << s.bpm;
    }
    processor->setPlayHead (nullptr);
}

TEST_F (AudioPathTest, ResetReleasesSoundingVoices)
{
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0);
    block (midi);
    ASSERT_GT (activeVoices(), 0);
    processor->reset();
    EXPECT_EQ (activeVoices(), 0);
}

TEST_F (AudioPathTest, BypassReleasesNotesAndKeepsNoteOffs)
{
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0);
    block (midi);
    ASSERT_GT (activeVoices(), 0);

    juce::AudioBuffer<float> buffer (32, 256);
    juce::MidiBuffer during;
    during.addEvent (juce::MidiMessage::noteOff (1, 60), 5);
    processor->processBlockBypassed (buffer, during);
    EXPECT_EQ (buffer.getMagnitude (0, 0, 256), 0.0f);
    EXPECT_EQ (activeVoices(), 0);
}

TEST_F (AudioPathTest, ParameterWritesWaitWhileALoadHoldsTheEngine)
{
    auto& s = processor->engine.settings;
    juce::RangedAudioParameter* gain = nullptr;
    for (auto* p : processor->getParameters())
        if (auto* r = dynamic_cast<juce::RangedAudioParameter*> (p); r != nullptr && r->getParameterID() == "2")
            gain = r;
    ASSERT_NE (gain, nullptr);
    const float before = s.gainDb;

    std::atomic<bool> held { false }, done { false };
    std::thread loader ([&] {
        ASSERT_TRUE (processor->tryLockEngineWrites());
        held = true;
        while (! done)
            std::this_thread::yield();
        processor->unlockEngineWrites();
    });
    while (! held)
        std::this_thread::yield();
    gain->setValueNotifyingHost (gain->convertTo0to1 (-12.0f));
    EXPECT_EQ (s.gainDb, before);
    done = true;
    loader.join();
    processor->reapplyDeferredParameters();
    EXPECT_FLOAT_EQ (s.gainDb, -12.0f);
}
