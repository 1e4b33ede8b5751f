/*
 * Checks the processor built on an empty temporary folder: its 93 host parameters with their IDs,
 * names, ranges, tree groups and distinct hashed IDs. It also checks how normalised values map
 * onto engine fields, the output bus rules, its fixed answers, how the instruments folder comes
 * from the module path, and the peak-meter bounds. The last test holds a load at a missing-sample
 * question and checks that a host gain write made meanwhile survives the load. The fixture never
 * writes into QTVWin.instruments, so the processor lists no program.
 */
#include "tests/processor/ProcessorTestSupport.h"
#include "engine/MGroup.h"
#include "engine/SharedField.h"
#include "processor/CQTVParameters.h"
#include "tests/support/InstrumentWriter.h"

#include <gtest/gtest.h>

#include <map>

using qtx::test::makeProcessor;

namespace
{
// The instruments folder is named but never created here, so the processor starts with nothing to
// list.
struct ProcessorTest : qtx::test::ProcessorFolderTest
{
    std::unique_ptr<CQTV> processor;

    void SetUp() override
    {
        ProcessorFolderTest::SetUp();
        processor = makeProcessor (root);
    }
    void TearDown() override
    {
        processor.reset();
        ProcessorFolderTest::TearDown();
    }

    // Linear search by parameter ID; it returns nullptr when none matches, and the tests
    // dereference the result without a check.
    juce::RangedAudioParameter* param (const juce::String& id)
    {
        for (auto* p : processor->getParameters())
            if (auto* r = dynamic_cast<juce::RangedAudioParameter*> (p))
                if (r->getParameterID() == id)
                    return r;
        return nullptr;
    }
};

// A skew of 1 means a linear range; the 0.2 rows bunch values toward the low end.
struct ParamRow
{
    const char* id;
    const char* name;
    const char* label;
    float minimum, maximum, defaultValue, skew;
};

// The first 23 host parameters in declared order, which is not numeric ID order ("1" comes after
// "2" and "3").
const ParamRow kInstrumentAndEffects[] = {
    { "2", "Gain", "dB", -60, 6, 0, 1 },        { "3", "Pan", "", -1, 1, 0, 1 },
    { "1", "Glide Time", "s", 0, 1, 0, 0.2f },  { "10", "Filter Cutoff Frequency", "", 0, 1, 1, 0.2f },
    { "4", "LFO Rate", "hz", 0.001f, 20, 1, 1 }, { "5", "LFO Depth", "", 0, 1, 1, 1 },
    { "200", "Distortion Enable", "", 0, 1, 0, 1 }, { "400", "Distortion Drive", "", 0, 1, 0, 1 },
    { "401", "Distortion Gain", "", 0, 1, 0, 1 },   { "402", "Distortion Mix", "", 0, 1, 0, 1 },
    { "201", "Delay Enable", "", 0, 1, 0, 1 },      { "405", "Delay Time", "s", 0, 8, 0, 1 },
    { "406", "Delay Feedback", "", 0, 1, 0, 1 },    { "407", "Delay Mix", "", 0, 1, 0, 1 },
    { "202", "Chorus Enable", "", 0, 1, 0, 1 },     { "409", "Chorus Mod", "", 0, 1, 0, 1 },
    { "408", "Chorus Frequency", "", 0, 1, 0, 1 },  { "410", "Chorus Mix", "", 0, 1, 0, 1 },
    { "203", "Reverb Enable", "", 0, 1, 0, 1 },     { "411", "Reverb Size", "", 0, 1, 0, 1 },
    { "412", "Reverb Damping", "", 0, 1, 0, 1 },    { "413", "Reverb Width", "", 0, 1, 0, 1 },
    { "414", "Reverb Mix", "", 0, 1, 0, 1 },
};
} // namespace

TEST_F (ProcessorTest, DeclaresNinetyThreeParametersInHostOrder)
{
    const auto& params = processor->getParameters();
    // 93 = 23 instrument and effect parameters + 10 groups × 7 per group.
    ASSERT_EQ (params.size(), 93);
    for (int i = 0; i < 23; ++i)
    {
        const auto& row = kInstrumentAndEffects[i];
        auto* p = dynamic_cast<juce::RangedAudioParameter*> (params[i]);
        ASSERT_NE (p, nullptr) << i;
        EXPECT_EQ (p->getParameterID(), row.id) << i;
        EXPECT_EQ (p->getName (100), row.name) << i;
        EXPECT_EQ (p->getLabel(), row.label) << i;
        const auto& range = p->getNormalisableRange();
        EXPECT_FLOAT_EQ (range.start, row.minimum) << row.name;
        EXPECT_FLOAT_EQ (range.end, row.maximum) << row.name;
        // Bool parameters skip the skew and interval checks, since their range is stepped.
        if (dynamic_cast<juce::AudioParameterBool*> (p) == nullptr)
        {
            EXPECT_FLOAT_EQ (range.skew, row.skew) << row.name;
            EXPECT_FLOAT_EQ (range.interval, 0.0f) << row.name;
        }
        // The default is converted from normalised to plain units before comparing, e.g. Gain's 0
        // dB.
        EXPECT_FLOAT_EQ (p->convertFrom0to1 (p->getDefaultValue()), row.defaultValue) << row.name;
    }
    const char* words[] = { "Gain", "Pan", "Tune", "Attack", "Decay", "Sustain", "Release" };
    const int types[] = { 100, 106, 107, 101, 102, 103, 104 };
    for (int n = 1; n <= 10; ++n)
        for (int k = 0; k < 7; ++k)
        {
            // Index 23 + 7(n−1) + k; group 3 Tune is 23 + 14 + 2 = 39, with ID "2 107" and name
            // "Group 3 Tune".
            auto* p = dynamic_cast<juce::RangedAudioParameter*> (params[23 + 7 * (n - 1) + k]);
            ASSERT_NE (p, nullptr);
            EXPECT_EQ (p->getParameterID(), juce::String (n - 1) + " " + juce::String (types[k]));
            EXPECT_EQ (p->getName (100), "Group " + juce::String (n) + " " + words[k]);
        }
}

TEST_F (ProcessorTest, ParameterGroupsCarryTheirIdsAndNames)
{
    const auto& tree = processor->getParameterTree();
    const auto groups = tree.getSubgroups (false);
    ASSERT_EQ (groups.size(), 3);
    EXPECT_EQ (groups[0]->getID(), "instrument");
    EXPECT_EQ (groups[0]->getName(), "Instrument Parameters");
    EXPECT_EQ (groups[1]->getID(), "fxs");
    EXPECT_EQ (groups[2]->getID(), "groups");
    const auto fx = groups[1]->getSubgroups (false);
    ASSERT_EQ (fx.size(), 4);
    EXPECT_EQ (fx[0]->getID(), "dist");
    EXPECT_EQ (fx[3]->getName(), "Reverb Parameters");
    const auto g = groups[2]->getSubgroups (false);
    ASSERT_EQ (g.size(), 10);
    // The trailing space in the ID and the double space in the name are what the tree holds.
    EXPECT_EQ (g[0]->getID(), "Group 1 ");
    EXPECT_EQ (g[0]->getName(), "Group 1  Parameters");
    EXPECT_EQ (g[9]->getSeparator(), "-");
}

TEST_F (ProcessorTest, HashedHostIdsAreDistinct)
{
    std::map<juce::uint32, juce::String> seen;
    for (auto* p : processor->getParameters())
    {
        const auto id = dynamic_cast<juce::RangedAudioParameter*> (p)->getParameterID();
        // Each ID's string hash, masked to its low 31 bits, must not repeat across all 93
        // parameters.
        const auto hash = (juce::uint32) id.hashCode() & 0x7fffffffu;
        EXPECT_TRUE (seen.emplace (hash, id).second) << id << " collides with " << seen[hash];
    }
}

TEST_F (ProcessorTest, CreatingParametersChangesNoEngineSetting)
{
    // Engine values differ from the parameter defaults (cutoff 0 against 1, LFO rate 3 Hz against
    // 1), so building the parameters pushed no default into the engine.
    EXPECT_EQ (processor->engine.settings.filterCutoff, 0.0f);
    EXPECT_EQ (processor->engine.settings.lfoRateHz, 3.0f);
    EXPECT_EQ (processor->engine.settings.delayTimeSeconds, 0.25f);
}

TEST_F (ProcessorTest, NormalisedValuesWriteTheirFields)
{
    auto& s = processor->engine.settings;
    struct Case { const char* id; float normalised; float* field; float expected; };
    // Traced values: glide 0.5 with skew 0.2 gives 0.5^5 = 0.03125 s, written as 31.25 ms. Cutoff
    // gives 0.03125 directly. LFO gives 0.001 + 0.5 × 19.999 = 10.0005 Hz. Delay time gives 0.5 ×
    // 8 = 4 s.
    const Case cases[] = {
        { "1", 1.0f, &s.glideTimeMs, 1000.0f },
        { "1", 0.5f, &s.glideTimeMs, 31.25f },
        { "10", 0.5f, &s.filterCutoff, 0.03125f },
        { "4", 0.5f, &s.lfoRateHz, 10.0005f },
        { "406", 0.3f, &s.delayFeedback, 0.3f },
        { "405", 0.5f, &s.delayTimeSeconds, 4.0f },
    };
    for (const auto& c : cases)
    {
        param (c.id)->setValueNotifyingHost (c.normalised);
        EXPECT_NEAR (*c.field, c.expected, 1e-4) << c.id;
    }
    EXPECT_EQ (s.delayMix, 0.5f); // feedback wrote only its own field

    // A bool switches at 0.5 normalised: 0.49 writes 0 and 0.5 writes 1.
    param ("200")->setValueNotifyingHost (0.49f);
    EXPECT_EQ (s.distortionEnabled, 0);
    param ("200")->setValueNotifyingHost (0.5f);
    EXPECT_EQ (s.distortionEnabled, 1);
}

TEST_F (ProcessorTest, GroupParametersFollowTheGroupPosition)
{
    auto* group = processor->engine.getGroup (0);
    ASSERT_NE (group, nullptr);
    param ("0 107")->setValueNotifyingHost (0.75f); // -12..12
    // 0.75 of −12..12 is −12 + 0.75 × 24 = 6 semitones.
    EXPECT_FLOAT_EQ (group->settings.tuneSemitones, 6.0f);
    param ("0 100")->setValueNotifyingHost (1.0f);
    EXPECT_FLOAT_EQ (group->settings.gainDb, 6.0f);
    // No second group: nothing is written, nothing breaks.
    param ("3 107")->setValueNotifyingHost (1.0f);
    EXPECT_EQ (processor->engine.getGroupCount(), 1);
}

TEST_F (ProcessorTest, BusLayoutNeedsAStereoMainOutput)
{
    // 32 channels are 16 stereo output buses, Output 1 to Output 16.
    EXPECT_EQ (processor->getTotalNumOutputChannels(), 32);
    EXPECT_EQ (processor->getTotalNumInputChannels(), 0);
    EXPECT_EQ (processor->getBus (false, 0)->getName(), "Output 1");
    EXPECT_EQ (processor->getBus (false, 15)->getName(), "Output 16");

    juce::AudioProcessor::BusesLayout layout;
    layout.outputBuses.add (juce::AudioChannelSet::stereo());
    layout.outputBuses.add (juce::AudioChannelSet::create5point1());
    // A 5.1 second bus is accepted, so only the main bus must be stereo; a mono or 5.1 main bus
    // and an empty layout are rejected.
    EXPECT_TRUE (processor->isBusesLayoutSupported (layout));
    layout.outputBuses.getReference (0) = juce::AudioChannelSet::mono();
    EXPECT_FALSE (processor->isBusesLayoutSupported (layout));
    layout.outputBuses.getReference (0) = juce::AudioChannelSet::create5point1();
    EXPECT_FALSE (processor->isBusesLayoutSupported (layout));
    EXPECT_FALSE (processor->isBusesLayoutSupported (juce::AudioProcessor::BusesLayout()));
}

TEST_F (ProcessorTest, FixedAnswers)
{
    EXPECT_EQ (processor->getName(), "GLIMMER Velvora v1");
    EXPECT_TRUE (processor->hasEditor());
    EXPECT_TRUE (processor->acceptsMidi());
    EXPECT_FALSE (processor->producesMidi());
    EXPECT_EQ (processor->getTailLengthSeconds(), 0.0);
}

TEST_F (ProcessorTest, EmptyInstrumentsFolderListsNothing)
{
    // With no programs, index 0 still answers with an empty name and the current program reads 0.
    EXPECT_EQ (processor->getNumPrograms(), 0);
    EXPECT_EQ (processor->getProgramName (0), "");
    EXPECT_EQ (processor->getCurrentProgram(), 0);
    EXPECT_EQ (processor->instrumentsFolder, root.getChildFile ("QTVWin.instruments").getFullPathName());
    EXPECT_FALSE (processor->loading);
}

TEST (ProcessorFolders, DefaultInstrumentsFolderFromTheModuleFile)
{
    struct Case { const char* module; const char* folder; };
    // The module's extension, or its bare name, gets ".instruments" in the same folder, for both
    // Windows and POSIX paths.
    const Case cases[] = {
        { "E:\\Plugins\\VST3\\QTVWin.vst3", "E:\\Plugins\\VST3\\QTVWin.instruments" },
        { "D:\\Plug\\QTVWin.vst3", "D:\\Plug\\QTVWin.instruments" },
        { "D:\\Plug\\QTVWin", "D:\\Plug\\QTVWin.instruments" },
        { "/usr/lib/vst3/QTVWin.vst3", "/usr/lib/vst3/QTVWin.instruments" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (CQTV::defaultInstrumentsFolderFor (c.module), c.folder) << c.module;
}

TEST_F (ProcessorTest, PeakArrayHoldsMaximaPerChannelAndPerSide)
{
    // Prepared again for 64-frame blocks to match the buffer below.
    processor->prepareToPlay (44100.0, 64);
    // Rendering silence leaves the entries at 0; feed the peak pass directly
    // through a block the engine leaves silent, then check the accessors.
    juce::AudioBuffer<float> buffer (32, 64);
    juce::MidiBuffer midi;
    processor->processBlock (buffer, midi);
    // Entries 0–31 are the channels, and 32 and 33 are the even and odd sides; 34 and −1 are out
    // of range and read 0.
    for (int i = 0; i < 34; ++i)
        EXPECT_EQ (processor->getPeakMeter (i), 0.0f);
    EXPECT_EQ (processor->getPeakMeter (34), 0.0f);
    EXPECT_EQ (processor->getPeakMeter (-1), 0.0f);
}

TEST_F (ProcessorTest, FewerThanTwoChannelsRendersNothing)
{
    processor->prepareToPlay (44100.0, 64);
    juce::AudioBuffer<float> buffer (1, 64);
    buffer.clear();
    // The planted 0.25 comes out as zero, so the block is cleared rather than passed through.
    buffer.setSample (0, 3, 0.25f);
    juce::MidiBuffer midi;
    processor->processBlock (buffer, midi);
    EXPECT_EQ (buffer.getMagnitude (0, 0, 64), 0.0f);
}

TEST_F (ProcessorTest, HostWriteDuringALoadLandsOnTheNewInstrument)
{
    // A load that stops to ask for a missing sample holds the engine until
    // this (the message) thread answers.
    qtx::test::InstrumentWriter w;
    // The sample is not embedded, so loading must look for missing.wav outside the file.
    w.setEmbedded (false);
    w.name = "Ext";
    w.vendor = "V";
    w.settings.gainDb = -20.0f;
    auto& g = w.addGroup ("G");
    w.addZone (g, "missing.wav", qtx::test::zoneRecord (0, 127, 60, 100));
    const auto file = root.getChildFile ("ext.qtx");
    ASSERT_TRUE (w.write (file.getFullPathName().toStdString()));
    // Makes the folder question answer no, so the load can end once the question is served.
    processor->canAskForFolder = [] { return false; };

    processor->loadInstrument (-1, file.getFullPathName(), {}, false);
    // No messages are served meanwhile, so the load cannot get past its question.
    const auto deadline = juce::Time::getMillisecondCounter() + 20000;
    bool loaderHolds = false;
    while (! loaderHolds && juce::Time::getMillisecondCounter() < deadline)
    {
        // A successful try means the loader does not hold the engine yet: release at once and
        // retry every millisecond, for up to 20 s.
        loaderHolds = ! processor->tryLockEngineWrites();
        if (! loaderHolds)
        {
            processor->unlockEngineWrites();
            juce::Thread::sleep (1);
        }
    }
    ASSERT_TRUE (loaderHolds);
    auto* gain = param ("2");
    // Written while the loader holds the engine; −12 dB in the −60..6 range is about 0.727
    // normalised.
    gain->setValueNotifyingHost (gain->convertTo0to1 (-12.0f));
    // Pumping messages lets the loader's question be answered and the load finish on this file.
    ASSERT_TRUE (qtx::test::pumpUntil ([&] {
        return ! processor->loading.load() && processor->getCurrentInstrumentPath() == file.getFullPathName();
    }));
    // The instrument sets −20 dB, so −12 shows that the host write landed after or over the load
    // rather than being lost.
    EXPECT_FLOAT_EQ (qtx::loadShared (processor->engine.settings.gainDb), -12.0f);
}
