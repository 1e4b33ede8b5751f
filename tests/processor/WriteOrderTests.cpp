// Host parameter writes against loads, restores and saves: a write made after
// a restore or a program change wins over what that request loads, a write
// made before it does not, and a save holds every write that completed
// before it began. Meant for ThreadSanitizer as well.

#include "engine/MRecords.h"
#include "engine/SharedField.h"
#include "tests/processor/ProcessorTestSupport.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

using namespace qtx::test;

namespace
{
juce::RangedAudioParameter* parameterNamed (CQTV& p, const juce::String& name)
{
    for (auto* param : p.getParameters())
        if (auto* r = dynamic_cast<juce::RangedAudioParameter*> (param))
            if (r->getName (100) == name)
                return r;
    return nullptr;
}

void setPlain (juce::RangedAudioParameter& param, float value)
{
    param.setValueNotifyingHost (param.convertTo0to1 (value));
}

// The float at an offset of the settings block inside a saved chunk.
float savedSetting (const juce::MemoryBlock& chunk, size_t settingsOffset)
{
    const auto* bytes = static_cast<const char*> (chunk.getData());
    const size_t pathBytes = std::strlen (bytes) + 1;
    float v = 0.0f;
    if (pathBytes + settingsOffset + 4 <= chunk.getSize())
        std::memcpy (&v, bytes + pathBytes + settingsOffset, 4);
    return v;
}

constexpr size_t kGainOffset = offsetof (MSettings, gainDb);
constexpr size_t kReverbMixOffset = offsetof (MSettings, reverbMix);

// The saved state of the engine with another path and gain in front.
juce::MemoryBlock chunkWithGain (CQTV& p, const juce::String& path, float gainDb)
{
    juce::MemoryBlock engineChunk;
    p.getStateInformation (engineChunk);
    const auto* bytes = static_cast<const char*> (engineChunk.getData());
    const size_t pathBytes = std::strlen (bytes) + 1;
    juce::MemoryBlock chunk;
    const auto utf8 = path.toStdString();
    chunk.append (utf8.c_str(), utf8.size() + 1);
    chunk.append (bytes + pathBytes, engineChunk.getSize() - pathBytes);
    std::memcpy (static_cast<char*> (chunk.getData()) + utf8.size() + 1 + kGainOffset, &gainDb, 4);
    return chunk;
}

enum class Request
{
    restoreOther,    // loads another instrument, then applies the chunk
    restoreSame,     // applies the chunk to the instrument requested last
    programChange    // loads another instrument with its own values
};

struct WriteOrderCase
{
    const char* name;
    Request request;
    bool writeAfter;   // false: only the write made before the request
};

// Two instruments in the folder and a processor that has loaded the first,
// ready to play, with its Gain parameter.
struct TwoInstrumentsTest : ProcessorFolderTest
{
    juce::File files[2];
    std::unique_ptr<CQTV> p;
    juce::AudioParameterFloat* gain = nullptr;

    void startWithTwoInstruments()
    {
        files[0] = instruments.getChildFile ("a.qtx");
        files[1] = instruments.getChildFile ("b.qtx");
        ASSERT_TRUE (writeInstrument (files[0], "A", "V", 1));
        ASSERT_TRUE (writeInstrument (files[1], "B", "V", 2));
        p = makeProcessor (root);
        ASSERT_TRUE (waitForLoad (*p));
        p->prepareToPlay (44100.0, 256);
        gain = dynamic_cast<juce::AudioParameterFloat*> (parameterNamed (*p, "Gain"));
        ASSERT_NE (gain, nullptr);
    }

    // The processor goes before its folder, also after a failed assertion.
    void TearDown() override
    {
        p.reset();
        ProcessorFolderTest::TearDown();
    }
};

struct WriteOrderTest : TwoInstrumentsTest, ::testing::WithParamInterface<WriteOrderCase>
{
};
} // namespace

// Each round writes Gain before the request (the request's own values must
// replace it) and, in the cases that say so, right after it, while the load
// or the apply is still to come (every other round holds the engine so that
// it is): that write must be what the engine keeps and what a save returns,
// then and while the request is still to come.
TEST_P (WriteOrderTest, AWriteAfterTheRequestWinsAndOneBeforeItIsReplaced)
{
    const auto c = GetParam();
    ASSERT_NO_FATAL_FAILURE (startWithTwoInstruments());
    const float ownGain = qtx::loadShared (p->engine.settings.gainDb);

    constexpr int kRounds = 12;
    constexpr float kRestoredGain = -7.0f;
    int lost = 0, notReplaced = 0, saveMissed = 0, pendingAtWrite = 0;
    for (int round = 0; round < kRounds; ++round)
    {
        const int current = p->getCurrentInstrumentPath() == files[1].getFullPathName() ? 1 : 0;
        const int next = c.request == Request::restoreSame ? current : 1 - current;
        const auto chunk = chunkWithGain (*p, files[next].getFullPathName(), kRestoredGain);

        setPlain (*gain, -30.0f);
        {
            std::optional<HeldEngine> held;
            if (round % 2 == 0)
                held.emplace (*p);
            if (c.request == Request::programChange)
                p->setCurrentProgram (next);
            else
                p->setStateInformation (chunk.getData(), (int) chunk.getSize());
            if (c.writeAfter)
            {
                setPlain (*gain, -20.0f - (float) round);
                if (p->loading.load() || p->loaderThread.getNumJobs() > 0)
                    ++pendingAtWrite;
                // A save while the restore is still to come holds the write
                // too (a program change's save may wait for the held engine).
                if (c.request != Request::programChange)
                {
                    juce::MemoryBlock pendingSave;
                    p->getStateInformation (pendingSave);
                    saveMissed += savedSetting (pendingSave, kGainOffset) != gain->get() ? 1 : 0;
                }
            }
        }
        ASSERT_TRUE (pumpUntil ([&] { return ! p->loading.load() && p->loaderThread.getNumJobs() == 0; }));
        ASSERT_EQ (p->getCurrentInstrumentPath(), files[next].getFullPathName());

        const float engineGain = qtx::loadShared (p->engine.settings.gainDb);
        juce::MemoryBlock saved;
        p->getStateInformation (saved);
        if (c.writeAfter)
        {
            lost += engineGain != gain->get() ? 1 : 0;
            saveMissed += savedSetting (saved, kGainOffset) != gain->get() ? 1 : 0;
        }
        else
        {
            const float expected = c.request == Request::programChange ? ownGain : kRestoredGain;
            notReplaced += engineGain != expected ? 1 : 0;
            saveMissed += savedSetting (saved, kGainOffset) != expected ? 1 : 0;
        }
    }
    std::printf ("[ figures  ] %s: %d rounds, %d with the request still pending at the write; "
                 "%d writes lost, %d earlier writes kept, %d saves without the engine's value\n",
                 c.name, kRounds, pendingAtWrite, lost, notReplaced, saveMissed);
    EXPECT_EQ (lost, 0);
    EXPECT_EQ (notReplaced, 0);
    EXPECT_EQ (saveMissed, 0);
    if (c.writeAfter)
    {
        EXPECT_GE (pendingAtWrite, kRounds / 2);
    }
    p.reset();
}

INSTANTIATE_TEST_SUITE_P (Requests, WriteOrderTest,
                          ::testing::Values (WriteOrderCase { "WriteAfterRestoringAnotherInstrument", Request::restoreOther, true },
                                             WriteOrderCase { "WriteAfterRestoringTheSameInstrument", Request::restoreSame, true },
                                             WriteOrderCase { "WriteAfterAProgramChange", Request::programChange, true },
                                             WriteOrderCase { "WriteBeforeRestoringAnotherInstrument", Request::restoreOther, false },
                                             WriteOrderCase { "WriteBeforeAProgramChange", Request::programChange, false }),
                          [] (const auto& info) { return std::string (info.param.name); });

namespace
{
struct RestoreCase
{
    const char* name;
    bool sameInstrument;   // false: the restore names the other instrument
};

struct WriteDuringRestoreTest : TwoInstrumentsTest, ::testing::WithParamInterface<RestoreCase>
{
};
} // namespace

// A write made inside a restore, after it has counted the host's writes and
// before it asks for its load, is newer than what the restore brings: it is
// in the engine after the load and in every save, those made before the load
// and the one after it.
TEST_P (WriteDuringRestoreTest, AWriteBetweenTheRestoreAndItsLoadRequestIsKept)
{
    const auto c = GetParam();
    ASSERT_NO_FATAL_FAILURE (startWithTwoInstruments());
    const auto next = files[c.sameInstrument ? 0 : 1].getFullPathName();
    ASSERT_NE (p->getCurrentInstrumentPath() == next, ! c.sameInstrument);
    const auto chunk = chunkWithGain (*p, next, -7.0f);

    std::vector<float> saves;
    const auto save = [&] {
        juce::MemoryBlock state;
        p->getStateInformation (state);
        saves.push_back (savedSetting (state, kGainOffset));
    };
    p->betweenRestoreAndLoadRequest = [&] {
        setPlain (*gain, -25.0f);
        save();
    };
    {
        // Keeps the load to come while the restore returns and a save is made.
        HeldEngine held (*p);
        p->setStateInformation (chunk.getData(), (int) chunk.getSize());
        p->betweenRestoreAndLoadRequest = nullptr;
        save();
    }
    ASSERT_TRUE (pumpUntil ([&] { return ! p->loading.load() && p->loaderThread.getNumJobs() == 0; }));
    ASSERT_EQ (p->getCurrentInstrumentPath(), next);
    save();

    const float engineGain = qtx::loadShared (p->engine.settings.gainDb);
    std::printf ("[ figures  ] %s: written %.2f dB; engine after the load %.2f dB; saves %.2f, %.2f, %.2f dB\n",
                 c.name, gain->get(), engineGain, saves[0], saves[1], saves[2]);
    EXPECT_EQ (engineGain, gain->get());
    ASSERT_EQ (saves.size(), 3u);
    for (const float saved : saves)
        EXPECT_EQ (saved, gain->get());
    p.reset();
}

INSTANTIATE_TEST_SUITE_P (Restores, WriteDuringRestoreTest,
                          ::testing::Values (RestoreCase { "RestoringAnotherInstrument", false },
                                             RestoreCase { "RestoringTheSameInstrument", true }),
                          [] (const auto& info) { return std::string (info.param.name); });

// One thread writes rising values into Reverb Mix while others keep the
// engine-write lock busy with writes of their own and three threads save: each
// save must hold at least the value whose write completed before it began.
TEST (WriteOrder, ASaveHoldsEveryWriteCompletedBeforeItBegan)
{
    forgetSettings();
    juce::TemporaryFile holder;
    const auto root = holder.getFile();
    root.createDirectory();
    ASSERT_TRUE (writeInstrument (root.getChildFile ("QTVWin.instruments").getChildFile ("a.qtx"), "A", "V", 2));
    auto p = makeProcessor (root);
    ASSERT_TRUE (waitForLoad (*p));
    auto* mix = parameterNamed (*p, "Reverb Mix");
    ASSERT_NE (mix, nullptr);

    // completed: round * kSteps + k once the value k / kSteps of that round
    // has been written; started: the same as that write begins. Each round
    // starts again from 0.
    constexpr int kSteps = 1000;
    std::atomic<long> completed { -1 }, started { -1 };
    std::atomic<bool> stop { false };
    std::thread writer ([&] {
        for (long round = 0; ! stop; ++round)
            for (int k = 0; k < kSteps && ! stop; ++k)
            {
                started = round * kSteps + k;
                mix->setValueNotifyingHost ((float) k / (float) kSteps);
                completed = round * kSteps + k;
            }
    });
    std::vector<std::thread> storm;
    for (const char* name : { "Delay Mix", "Chorus Mix", "LFO Depth", "Distortion Mix", "Delay Feedback", "Chorus Mod" })
    {
        auto* other = parameterNamed (*p, name);
        ASSERT_NE (other, nullptr);
        storm.emplace_back ([&stop, other] {
            for (int n = 0; ! stop; ++n)
                other->setValueNotifyingHost ((float) (n % 100) / 100.0f);
        });
    }

    constexpr int kSavesPerThread = 4000;
    std::atomic<int> saves { 0 }, missed { 0 };
    std::vector<std::thread> savers;
    for (int s = 0; s < 3; ++s)
        savers.emplace_back ([&] {
            for (int i = 0; i < kSavesPerThread; ++i)
            {
                const long before = completed.load();
                juce::MemoryBlock chunk;
                p->getStateInformation (chunk);
                const long after = started.load();
                // A save across the start of a round cannot be judged, nor
                // one during the first write of the next round.
                if (before >= 0 && before / kSteps == after / kSteps)
                {
                    const float saved = savedSetting (chunk, kReverbMixOffset);
                    if (saved < (float) (before % kSteps) / (float) kSteps)
                        ++missed;
                }
                ++saves;
            }
        });
    for (auto& t : savers)
        t.join();
    stop = true;
    writer.join();
    for (auto& t : storm)
        t.join();
    std::printf ("[ figures  ] %d saves during a write storm: %d without a write that completed before they began\n",
                 saves.load(), missed.load());
    EXPECT_EQ (missed.load(), 0);
    p.reset();
    root.deleteRecursively();
}
