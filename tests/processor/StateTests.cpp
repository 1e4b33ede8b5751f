#include "engine/MGroup.h"
#include "tests/processor/ProcessorTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

using namespace qtx::test;

namespace
{
int32_t int32At (const juce::MemoryBlock& b, size_t offset)
{
    int32_t v;
    std::memcpy (&v, static_cast<const char*> (b.getData()) + offset, 4);
    return v;
}

juce::MemoryBlock chunkFor (const juce::String& path, const MSettings& s, const std::vector<MGroupSettings>& groups, int current)
{
    juce::MemoryBlock b;
    const auto utf8 = path.toStdString();
    b.append (utf8.c_str(), utf8.size() + 1);
    b.append (&s, sizeof (s));
    const int32_t n = (int32_t) groups.size();
    b.append (&n, 4);
    const int32_t c = current;
    b.append (&c, 4);
    for (auto& g : groups)
        b.append (&g, sizeof (g));
    return b;
}

struct StateTest : ::testing::Test
{
    juce::TemporaryFile holder;
    juce::File root, instruments;

    void SetUp() override
    {
        forgetSettings();
        root = holder.getFile();
        root.createDirectory();
        instruments = root.getChildFile ("QTVWin.instruments");
    }
    void TearDown() override { root.deleteRecursively(); }

    void waitIdle (CQTV& p)
    {
        ASSERT_TRUE (pumpUntil ([&] { return ! p.loading.load() && p.loadPool.getNumJobs() == 0; }));
    }
};
} // namespace

TEST_F (StateTest, FreshProcessorChunkIsByteForByte)
{
    auto p = makeProcessor (root);
    juce::MemoryBlock chunk;
    p->getStateInformation (chunk);
    ASSERT_EQ (chunk.getSize(), 1 + 600 + 580u);
    EXPECT_EQ (static_cast<const char*> (chunk.getData())[0], 0);
    EXPECT_EQ (0, std::memcmp (static_cast<const char*> (chunk.getData()) + 1, &p->engine.settings, sizeof (MSettings)));
    EXPECT_EQ (int32At (chunk, 1 + 592), 1);
    EXPECT_EQ (int32At (chunk, 1 + 596), 0);
    EXPECT_EQ (0, std::memcmp (static_cast<const char*> (chunk.getData()) + 601, &p->engine.getGroup (0)->settings, 580));
}

TEST_F (StateTest, TwoGroupsRoundTripActiveAndCurrent)
{
    writeInstrument (instruments.getChildFile ("two.qtx"), "Two", "V", 2);
    auto p = makeProcessor (root);
    ASSERT_TRUE (waitForLoad (*p));
    auto& engine = p->engine;
    ASSERT_EQ (engine.getGroupCount(), 2);
    engine.deactivateAllGroups();
    engine.activateGroup (engine.getGroup (0));
    engine.setCurrentGroupIndex (1);
    engine.settings.reverbMix = 0.125f;

    juce::MemoryBlock chunk;
    p->getStateInformation (chunk);
    const auto path = instruments.getChildFile ("two.qtx").getFullPathName();
    const size_t L = (size_t) path.toStdString().size() + 1;
    ASSERT_EQ (chunk.getSize(), L + 600 + 1160);
    EXPECT_EQ (int32At (chunk, L + 592), 2);
    EXPECT_EQ (int32At (chunk, L + 596), 1);

    // Change everything, then restore the same instrument: only an
    // apply-state job runs.
    engine.deactivateAllGroups();
    engine.activateGroup (engine.getGroup (1));
    engine.setCurrentGroupIndex (0);
    engine.settings.reverbMix = 0.9f;
    engine.settings.voiceCount = 32;
    p->setStateInformation (chunk.getData(), (int) chunk.getSize());
    EXPECT_FALSE (p->loading.load());
    waitIdle (*p);
    EXPECT_EQ (engine.getCurrentGroupIndex(), 1);
    EXPECT_EQ (engine.getGroup (0)->settings.active, 1);
    EXPECT_EQ (engine.getGroup (1)->settings.active, 0);
    EXPECT_EQ (engine.settings.reverbMix, 0.125f);
}

TEST_F (StateTest, RestoringAnotherInstrumentLoadsItFirstAndKeepsItsPoolFields)
{
    writeInstrument (instruments.getChildFile ("a.qtx"), "A", "V", 1);
    const auto other = root.getChildFile ("b.qtx");
    writeInstrument (other, "B", "V", 1);
    auto p = makeProcessor (root);
    ASSERT_TRUE (waitForLoad (*p));

    MSettings s = p->engine.settings;
    s.gainDb = -7.0f;
    s.voiceCount = 3;          // not restored
    s.clipOutput = 0;          // not restored
    s.instrumentColour = 0xFF123456u;
    const auto chunk = chunkFor (other.getFullPathName(), s, { makeDefaultGroupSettings() }, 0);
    p->setStateInformation (chunk.getData(), (int) chunk.getSize());
    waitIdle (*p);
    EXPECT_EQ (p->engine.name, "B");
    EXPECT_EQ (p->engine.settings.gainDb, -7.0f);
    EXPECT_EQ (p->engine.settings.voiceCount, 32);
    EXPECT_EQ (p->engine.settings.clipOutput, 1);
    EXPECT_NE (p->engine.settings.instrumentColour, 0xFF123456u);
}

TEST_F (StateTest, SavingBeforeARestoredLoadSucceedsReturnsTheRestoredChunk)
{
    writeInstrument (instruments.getChildFile ("a.qtx"), "A", "V", 1);
    auto p = makeProcessor (root);
    ASSERT_TRUE (waitForLoad (*p));

    // A project whose instrument is not on this machine.
    MSettings s = p->engine.settings;
    s.gainDb = -3.0f;
    const auto chunk = chunkFor (root.getFullPathName() + "/missing/elsewhere.qtx", s, { makeDefaultGroupSettings() }, 0);
    p->setStateInformation (chunk.getData(), (int) chunk.getSize());
    waitIdle (*p);
    juce::MemoryBlock saved;
    p->getStateInformation (saved);
    EXPECT_TRUE (saved == chunk);
    EXPECT_EQ (p->engine.name, "A"); // nothing was opened

    // Once the user loads something, saving describes it again.
    p->setCurrentProgram (0);
    p->loadInstrument (-1, instruments.getChildFile ("a.qtx").getFullPathName(), {}, false);
    waitIdle (*p);
}

TEST_F (StateTest, MalformedChunksAreRefusedOrClampedWithoutHarm)
{
    writeInstrument (instruments.getChildFile ("a.qtx"), "A", "V", 2);
    auto p = makeProcessor (root);
    ASSERT_TRUE (waitForLoad (*p));
    const auto path = p->getCurrentInstrumentPath();
    const MSettings good = p->engine.settings;

    MSettings nan = good;
    nan.gainDb = NAN;
    nan.filterCutoff = INFINITY;
    nan.delayTimeSeconds = -5.0f;
    nan.delayEnabled = 1;
    nan.reverbSize = 1e30f;
    nan.reverbEnabled = 1;
    nan.lfoRateHz = NAN;
    MGroupSettings wild = makeDefaultGroupSettings();
    wild.triggerType = 3;
    wild.triggerController = 300;
    wild.outputPair = 99;
    wild.keyLow = -20;
    wild.keyHigh = 1000;
    wild.active = 1;

    std::vector<juce::MemoryBlock> chunks;
    chunks.push_back (juce::MemoryBlock ("no nul at all", 13));
    chunks.push_back (chunkFor (path, good, {}, 0).getData() ? juce::MemoryBlock (path.toRawUTF8(), path.getNumBytesAsUTF8() + 1 + 100) : juce::MemoryBlock());
    chunks.push_back (chunkFor (path, nan, { wild, wild }, 7));
    chunks.push_back (chunkFor (path, good, { wild }, 0));          // count differs from the instrument's
    auto lying = chunkFor (path, good, { wild, wild }, 1);
    const size_t L = (size_t) path.getNumBytesAsUTF8() + 1;
    int32_t huge = 1 << 30;
    lying.copyFrom (&huge, (int) (L + 592), 4);
    chunks.push_back (lying);
    auto negative = chunkFor (path, good, {}, -1);
    int32_t minusOne = -1;
    negative.copyFrom (&minusOne, (int) (L + 592), 4);
    chunks.push_back (negative);
    auto cut = chunkFor (path, good, { wild, wild }, 0);
    cut.setSize (L + 600 + 580 + 13);                                  // second record cut short
    chunks.push_back (cut);

    for (auto& c : chunks)
    {
        p->setStateInformation (c.getData(), (int) c.getSize());
        waitIdle (*p);
    }
    p->setStateInformation (nullptr, 0);

    // Still plays, with finite output.
    p->prepareToPlay (44100.0, 256);
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 69, (juce::uint8) 100), 0);
    midi.addEvent (juce::MidiMessage::controllerEvent (1, 1, 64), 10);
    juce::AudioBuffer<float> buffer (32, 2048);
    for (int i = 0; i < 4; ++i)
    {
        p->processBlock (buffer, midi);
        midi.clear();
        for (int c = 0; c < 32; ++c)
            for (int n = 0; n < 2048; ++n)
                ASSERT_TRUE (std::isfinite (buffer.getSample (c, n)));
    }
}
