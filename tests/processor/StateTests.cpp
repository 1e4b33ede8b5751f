/*
 * Tests for saving and restoring the processor's state chunk. A chunk is a UTF-8 path and its NUL,
 * then a block: the settings, a group count at block offset 592, the current group index at 596,
 * and one 580-byte record per group from offset 600. `int32At` reads fields at fixed offsets, and
 * `chunkFor` builds chunks in the same layout so tests can feed crafted or broken ones. The
 * processor tests go through `getStateInformation`/`setStateInformation` and wait for the loader
 * to go idle. The last test drives `StateChunk`'s `apply`, `split` and `pathForChunk` directly.
 */
#include "engine/MGroup.h"
#include "processor/StateChunk.h"
#include "tests/processor/ProcessorTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

using namespace qtx::test;

namespace
{
// Copies rather than casts because offsets such as `L + 592` follow a path of any length and may
// be unaligned. Reads host byte order, and the caller must keep `offset + 4` within the block.
int32_t int32At (const juce::MemoryBlock& b, size_t offset)
{
    int32_t v;
    std::memcpy (&v, static_cast<const char*> (b.getData()) + offset, 4);
    return v;
}

// The count is taken from `groups.size()`, so tests that need a false count overwrite it
// afterwards, as `lying` and `negative` do.
juce::MemoryBlock chunkFor (const juce::String& path, const MSettings& s, const std::vector<MGroupSettings>& groups, int current)
{
    juce::MemoryBlock b;
    const auto utf8 = path.toStdString();
    // The `+ 1` keeps the NUL that ends the path and marks where the block begins.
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

struct StateTest : ProcessorFolderTest
{
    void waitIdle (CQTV& p)
    {
        // Both conditions are checked because restoring the loaded instrument queues an apply job
        // without setting `loading`, as the second test shows.
        ASSERT_TRUE (pumpUntil ([&] { return ! p.loading.load() && p.loaderThread.getNumJobs() == 0; }));
    }
};
} // namespace

TEST_F (StateTest, FreshProcessorChunkIsByteForByte)
{
    auto p = makeProcessor (root);
    juce::MemoryBlock chunk;
    p->getStateInformation (chunk);
    // With no instrument loaded the path is empty, so the size is 1 byte of NUL, plus the 600-byte
    // header, plus 580 for the single default group.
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
    // Two group records: 2 × 580 = 1160 after the 600-byte header.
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
    // The chunk names the loaded path, so no load starts. The queued job must still finish before
    // the checks below.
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
    // These fields come out as 32 and 1, not the chunk's 3 and 0. The colour also differs from the
    // chunk's.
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
    // The instrument could not be opened, so a save returns the restored chunk byte for byte and
    // the project keeps its reference.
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
    // Without a NUL no path can be split off.
    chunks.push_back (juce::MemoryBlock ("no nul at all", 13));
    juce::MemoryBlock shortBlock (path.toRawUTF8(), path.getNumBytesAsUTF8() + 1); // path, NUL,
    // The block is 100 bytes, too short for the 600-byte header.
    shortBlock.setSize (shortBlock.getSize() + 100, true);                          // 100 bytes of block
    chunks.push_back (shortBlock);
    // The count matches the instrument's two groups, but the settings hold NaN, infinity and
    // far-out values, the current index 7 is out of range, and every group field is out of range.
    chunks.push_back (chunkFor (path, nan, { wild, wild }, 7));
    chunks.push_back (chunkFor (path, good, { wild }, 0));          // count differs from the instrument's
    auto lying = chunkFor (path, good, { wild, wild }, 1);
    const size_t L = (size_t) path.getNumBytesAsUTF8() + 1;
    // The count is overwritten to 2^30 while only two records follow.
    int32_t huge = 1 << 30;
    lying.copyFrom (&huge, (int) (L + 592), 4);
    chunks.push_back (lying);
    // No records, with the count overwritten to -1.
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
    // A null pointer with size 0 is the last input tried.
    p->setStateInformation (nullptr, 0);

    // Still plays, with finite output.
    p->prepareToPlay (44100.0, 256);
    juce::MidiBuffer midi;
    // A note and a controller 1 message exercise the restored trigger and routing fields.
    midi.addEvent (juce::MidiMessage::noteOn (1, 69, (juce::uint8) 100), 0);
    midi.addEvent (juce::MidiMessage::controllerEvent (1, 1, 64), 10);
    juce::AudioBuffer<float> buffer (32, 2048);
    for (int i = 0; i < 4; ++i)
    {
        p->processBlock (buffer, midi);
        // Cleared after the first block, so the note starts once and the later blocks check its
        // tail.
        midi.clear();
        for (int c = 0; c < 32; ++c)
            for (int n = 0; n < 2048; ++n)
                ASSERT_TRUE (std::isfinite (buffer.getSample (c, n)));
    }
}

TEST_F (StateTest, OnlyTheLatestRestoreCounts)
{
    writeInstrument (instruments.getChildFile ("a.qtx"), "A", "V", 1);
    auto p = makeProcessor (root);
    ASSERT_TRUE (waitForLoad (*p));
    p->engine.settings.gainDb = -4.0f;
    juce::MemoryBlock own;
    p->getStateInformation (own);

    MSettings s = p->engine.settings;
    s.gainDb = -3.0f;
    const auto missing = chunkFor (root.getFullPathName() + "/missing/elsewhere.qtx", s, { makeDefaultGroupSettings() }, 0);

    // Each row restores the missing instrument's chunk, then another chunk;
    // saving afterwards must describe the second restore, never the first.
    struct Case { const char* what; juce::MemoryBlock second; bool savesSecondAsIs; };
    // A lone NUL: an empty path and an empty block.
    juce::MemoryBlock emptyPath ("\0", 1);
    const Case cases[] = {
        { "the loaded instrument's own state", own, true },
        { "a chunk naming no instrument", emptyPath, false },
        { "a chunk without a path's end", juce::MemoryBlock ("abc", 3), false },
    };
    for (const auto& c : cases)
    {
        // Each row starts from the missing instrument's chunk, whose save is returned as is.
        p->setStateInformation (missing.getData(), (int) missing.getSize());
        waitIdle (*p);
        juce::MemoryBlock saved;
        p->getStateInformation (saved);
        ASSERT_TRUE (saved == missing) << c.what;

        // A marker value: if the second chunk applies nothing, the gain stays at -20.
        p->engine.settings.gainDb = -20.0f;
        p->setStateInformation (c.second.getData(), (int) c.second.getSize());
        waitIdle (*p);
        p->getStateInformation (saved);
        EXPECT_FALSE (saved == missing) << c.what;
        // The string up to the saved chunk's first NUL is its path.
        EXPECT_EQ (juce::String (static_cast<const char*> (saved.getData())), p->getCurrentInstrumentPath()) << c.what;
        if (c.savesSecondAsIs)
            EXPECT_TRUE (saved == c.second) << c.what;
        else
            EXPECT_EQ (p->engine.settings.gainDb, -20.0f) << c.what; // nothing applied
    }
}

TEST (StateChunkTest, AppliesAsFarAsTheBlockAllows)
{
    MInstrument engine;
    engine.createGroup ("Second");
    ASSERT_EQ (engine.getGroupCount(), 2);
    MSettings s = engine.settings;
    s.gainDb = -9.0f;
    s.voiceCount = 7; // never restored
    MGroupSettings g = makeDefaultGroupSettings();
    g.gainDb = -2.0f;
    g.active = 1;

    // Builds a block without a path. The count, current index and number of records are chosen
    // separately so that they can disagree.
    auto blockFor = [&] (int32_t count, int32_t current, int records) {
        std::vector<uint8_t> b (StateChunk::kBlockHeader + StateChunk::kGroupSize * (size_t) records);
        std::memcpy (b.data(), &s, sizeof (s));
        std::memcpy (b.data() + 592, &count, 4);
        std::memcpy (b.data() + 596, &current, 4);
        for (int i = 0; i < records; ++i)
            std::memcpy (b.data() + 600 + 580 * (size_t) i, &g, sizeof (g));
        return b;
    };
    using A = StateChunk::Applied;
    struct Case { const char* what; std::vector<uint8_t> block; size_t size; A expected; };  // size 0: the whole block
    const Case cases[] = {
        { "shorter than the settings", blockFor (2, 0, 2), 599, A::nothing },
        { "another group count", blockFor (1, 0, 1), 0, A::settingsOnly },
        { "a count near 2^31", blockFor (0x7FFFFFFF, 0, 2), 0, A::settingsOnly },
        { "a negative count", blockFor (-1, 0, 0), 0, A::settingsOnly },
        { "the second record cut short", blockFor (2, 1, 2), 600 + 580 + 13, A::settingsOnly },
        { "whole", blockFor (2, 1, 2), 0, A::settingsAndGroups },
    };
    for (const auto& c : cases)
    {
        // Reset for each case, so -9 afterwards shows that the settings were applied.
        engine.settings.gainDb = 0.0f;
        // A case size of 0 means the whole built block.
        const size_t size = c.size > 0 ? c.size : c.block.size();
        EXPECT_EQ (StateChunk::apply (engine, c.block.data(), size), c.expected) << c.what;
        EXPECT_EQ (engine.settings.gainDb, c.expected == A::nothing ? 0.0f : -9.0f) << c.what;
        EXPECT_NE (engine.settings.voiceCount, 7) << c.what;
    }
    // Only the "whole" case applies groups. It sets current group 1, gain -2 and both groups
    // active, since `g.active` is 1. The `settingsOnly` rows before it leave the groups alone.
    EXPECT_EQ (engine.getCurrentGroupIndex(), 1);
    EXPECT_EQ (engine.getGroup (1)->settings.gainDb, -2.0f);
    EXPECT_TRUE (engine.isGroupActive (engine.getGroup (0)));
    EXPECT_TRUE (engine.isGroupActive (engine.getGroup (1)));

    std::string path;
    const uint8_t* block = nullptr;
    size_t blockSize = 0;
    const uint8_t noNul[] = { 'a', 'b' };
    // Two bytes and no NUL, so `split` fails.
    EXPECT_FALSE (StateChunk::split (noNul, 2, path, block, blockSize));
    const uint8_t chunk[] = { 'a', 0, 1, 2 };
    // `'a'` and its NUL make the path. The block starts after the NUL with 4 - 2 = 2 bytes.
    ASSERT_TRUE (StateChunk::split (chunk, 4, path, block, blockSize));
    EXPECT_EQ (path, "a");
    EXPECT_EQ (blockSize, 2u);
    EXPECT_EQ (block, chunk + 2);

    // A path cut whole characters at a time: 4094 ASCII bytes and a
    // two-byte character do not fit in 4095.
    const std::string longPath = std::string (4094, 'x') + "\xC3\xA9";
    EXPECT_EQ (StateChunk::pathForChunk (longPath).size(), 4094u);
}
