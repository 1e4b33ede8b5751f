#include "processor/CQTVSettings.h"
#include "tests/processor/ProcessorTestSupport.h"

#include <gtest/gtest.h>

using namespace qtx::test;

namespace
{
struct LibraryTest : ProcessorFolderTest
{

    juce::StringArray listed (CQTV& p)
    {
        juce::StringArray names;
        for (auto& f : p.instrumentFiles)
            names.add (f.getRelativePathFrom (root).replaceCharacter ('\\', '/')); // same text on Windows
        return names;
    }
};
} // namespace

TEST_F (LibraryTest, ScanSortsNaturallyIgnoringCaseAndSearchesSubfolders)
{
    for (auto name : { "b10.qtx", "B2.qtx", "a.qtx", "sub/c1.qtx", "notes.txt" })
        writeInstrument (instruments.getChildFile (name), juce::String (name).upToFirstOccurrenceOf (".", false, false).toStdString(), "Veldmark Studio");
    auto p = makeProcessor (root);
    EXPECT_EQ (listed (*p).joinIntoString ("|"),
               "QTVWin.instruments/a.qtx|QTVWin.instruments/B2.qtx|QTVWin.instruments/b10.qtx|QTVWin.instruments/sub/c1.qtx");
    EXPECT_EQ (p->getNumPrograms(), 4);
    EXPECT_EQ (p->getProgramName (1), "B2");
    EXPECT_EQ (p->getProgramName (5), "");
    ASSERT_TRUE (waitForLoad (*p));
    EXPECT_EQ (p->getCurrentInstrumentPath(), instruments.getChildFile ("a.qtx").getFullPathName());
    EXPECT_EQ (p->currentInstrumentIndex, 0);

    // A scan forgets the list position; its first entry is the latest
    // request, so no load comes to set it again.
    p->scanInstrumentFolder (instruments.getFullPathName());
    EXPECT_EQ (p->currentInstrumentIndex, -1);
    EXPECT_FALSE (p->loading.load());
    EXPECT_EQ (p->getNumPrograms(), 4);
}

TEST_F (LibraryTest, FilesWithoutVendorAreLeftOut)
{
    writeInstrument (instruments.getChildFile ("a.qtx"), "A", "Veldmark Studio");
    writeInstrument (instruments.getChildFile ("b.qtx"), "B", "");
    writeInstrument (instruments.getChildFile ("c.qtx"), "C", "Other Vendor");
    instruments.getChildFile ("d.qtx").replaceWithText ("not an instrument");
    auto p = makeProcessor (root);
    ASSERT_EQ (p->getNumPrograms(), 2);
    EXPECT_EQ (p->getProgramName (0), "A");
    EXPECT_EQ (p->getProgramName (1), "C");
    EXPECT_FALSE (p->instrumentNames.contains (instruments.getChildFile ("b.qtx").getFullPathName()));
}

TEST_F (LibraryTest, SeveralFoldersSeparatedBySemicolon)
{
    const auto other = root.getChildFile ("more");
    writeInstrument (instruments.getChildFile ("x.qtx"), "X", "V");
    writeInstrument (other.getChildFile ("deep/y.qtx"), "Y", "V");
    auto p = makeProcessor (root);
    p->scanInstrumentFolder (instruments.getFullPathName() + ";" + other.getFullPathName());
    EXPECT_EQ (listed (*p).joinIntoString ("|"), "more/deep/y.qtx|QTVWin.instruments/x.qtx");
}

TEST_F (LibraryTest, TheChosenFolderIsFoundAgainAtTheNextStart)
{
    // The last file examined names another vendor; the folder must still be
    // found by the next processor, which reads the registered vendor's key.
    const auto chosen = root.getChildFile ("chosen");
    writeInstrument (chosen.getChildFile ("a.qtx"), "A", "Veldmark Studio");
    writeInstrument (chosen.getChildFile ("z.qtx"), "Z", "Someone Else");
    {
        auto p = makeProcessor (root);
        p->scanInstrumentFolder (chosen.getFullPathName());
        // Saved at once after a scan that listed instruments.
        ASSERT_TRUE (settingsFileLocation().existsAsFile());
        juce::PropertiesFile settings (settingsFileLocation(), settingsFileOptions());
        EXPECT_EQ (settings.getValue ("Veldmark Studio:GLIMMER Velvora v1.instruments"), chosen.getFullPathName());
        EXPECT_EQ (settings.getValue ("veldmark studio:glimmer velvora v1.INSTRUMENTS"), chosen.getFullPathName());
    }
    auto next = makeProcessor (root);
    EXPECT_EQ (next->instrumentsFolder, chosen.getFullPathName());
    EXPECT_EQ (next->getNumPrograms(), 2);
}

TEST_F (LibraryTest, ProgramsLoadByIndexAndPath)
{
    for (auto name : { "a.qtx", "b.qtx", "c.qtx" })
        writeInstrument (instruments.getChildFile (name), name, "V");
    auto p = makeProcessor (root);
    ASSERT_TRUE (waitForLoad (*p));

    p->setCurrentProgram (2);
    ASSERT_TRUE (waitForLoad (*p));
    EXPECT_EQ (p->currentInstrumentIndex, 2);
    EXPECT_EQ (p->getCurrentProgram(), 2);
    EXPECT_EQ (p->engine.name, "c.qtx");

    // A path that differs only in letter case resolves to the entry but is
    // loaded as written, so the case-sensitive program lookup misses it.
    const auto upper = instruments.getFullPathName() + juce::File::getSeparatorString() + "B.QTX";
    juce::File (instruments.getChildFile ("b.qtx")).copyFileTo (juce::File (upper));
    p->loadInstrument (-1, upper, {}, false);
    ASSERT_TRUE (pumpUntil ([&] { return ! p->loading.load() && p->getCurrentInstrumentPath() == upper; }));
    EXPECT_EQ (p->currentInstrumentIndex, 1);
    EXPECT_EQ (p->getCurrentProgram(), 0);

    // A path in no entry loads with index -1.
    const auto outside = root.getChildFile ("outside.qtx");
    writeInstrument (outside, "Outside", "V");
    p->loadInstrument (-1, outside.getFullPathName(), {}, false);
    ASSERT_TRUE (pumpUntil ([&] { return ! p->loading.load() && p->getCurrentInstrumentPath() == outside.getFullPathName(); }));
    EXPECT_EQ (p->currentInstrumentIndex, -1);
}

TEST_F (LibraryTest, RepeatedRequestIsIgnoredButAFailedOneCanBeRetried)
{
    writeInstrument (instruments.getChildFile ("a.qtx"), "A", "V");
    auto p = makeProcessor (root);
    ASSERT_TRUE (waitForLoad (*p));
    p->setCurrentProgram (0);
    EXPECT_FALSE (p->loading.load()); // same path as the latest request: nothing queued

    const auto broken = root.getChildFile ("broken.qtx");
    broken.replaceWithText ("NOPE, not an instrument");
    p->loadInstrument (-1, broken.getFullPathName(), {}, false);
    ASSERT_TRUE (pumpUntil ([&] { return ! p->loading.load(); }));
    EXPECT_FALSE (p->lastLoadSucceeded.load());

    // Repaired, the same path loads when asked again.
    writeInstrument (broken, "Repaired", "V");
    p->loadInstrument (-1, broken.getFullPathName(), {}, false);
    ASSERT_TRUE (pumpUntil ([&] { return ! p->loading.load() && p->engine.name == "Repaired"; }));
    EXPECT_TRUE (p->lastLoadSucceeded.load());
    EXPECT_EQ (p->engine.name, "Repaired");
}

TEST_F (LibraryTest, LoadingFlagStaysSetWhileANewerRequestWaits)
{
    for (int i = 0; i < 4; ++i)
        writeInstrument (instruments.getChildFile ("i" + juce::String (i) + ".qtx"), "I" + std::to_string (i), "V", 3);
    auto p = makeProcessor (root);
    ASSERT_TRUE (waitForLoad (*p));

    // Hold the engine as a long load would, so the jobs queue up behind it.
    HeldEngine held (*p);
    ASSERT_TRUE (held.holds());

    // Each request drops the ones still queued (a started job runs on).
    p->setCurrentProgram (1);
    p->setCurrentProgram (2);
    p->setCurrentProgram (3);
    EXPECT_TRUE (p->loading.load());
    EXPECT_GE (p->loaderThread.getNumJobs(), 1);

    held.letGo();
    // The flag clears inside the job, just before the loader counts it done.
    ASSERT_TRUE (pumpUntil ([&] { return ! p->loading.load() && p->loaderThread.getNumJobs() == 0; }));
    EXPECT_EQ (p->engine.name, "I3");
    EXPECT_EQ (p->currentInstrumentIndex, 3);
}

TEST_F (LibraryTest, DestroyingDuringALoadNeitherHangsNorCrashes)
{
    for (int i = 0; i < 4; ++i)
        writeInstrument (instruments.getChildFile ("i" + juce::String (i) + ".qtx"), "I", "V", 8);
    for (int round = 0; round < 5; ++round)
    {
        auto p = makeProcessor (root);
        p->setCurrentProgram (round % 4);
        juce::Thread::sleep (round);
        p.reset();
    }
    SUCCEED();
}
