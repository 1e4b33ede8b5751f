/*
 * Tests what a load does when an instrument names a sample that is not at its recorded path: it
 * searches below that path's folder, then below the folder stored under "missing folder", then
 * asks for a folder through a chooser, stores the answer and drops the sample if nothing is found.
 * The fixture gives each test one processor whose chooser hook counts calls, records the title and
 * answers at once with chooserAnswer. The helpers write an external instrument naming one sample,
 * write that sample, and load the instrument and report the zones that survived.
 */
#include "engine/MGroup.h"
#include "processor/CQTVSettings.h"
#include "tests/processor/ProcessorTestSupport.h"
#include "tests/support/InstrumentWriter.h"
#include "tests/support/WaveWriter.h"

#include <gtest/gtest.h>

using namespace qtx::test;

namespace
{
struct MissingSampleTest : ProcessorFolderTest
{
    std::unique_ptr<CQTV> p;
    int chooserCalls = 0;
    juce::String chooserTitle;
    juce::File chooserAnswer;

    void SetUp() override
    {
        ProcessorFolderTest::SetUp();
        p = makeProcessor (root);
        // Asking is allowed here so that the chooser can be reached; one test sets this back to
        // the processor's own rule.
        p->canAskForFolder = [] { return true; };
        // The hook calls done before it returns, so the chooser's count and title can be checked
        // as soon as the load ends. An unset chooserAnswer is an empty File, which the tests treat
        // as a cancel.
        p->folderChooser = [this] (const juce::String& title, const juce::File&, std::function<void (const juce::File&)> done) {
            ++chooserCalls;
            chooserTitle = title;
            done (chooserAnswer);
        };
    }
    void TearDown() override
    {
        p.reset();
        ProcessorFolderTest::TearDown();
    }

    // An external instrument naming one sample at its expected place.
    juce::File instrumentNaming (const juce::String& samplePath)
    {
        InstrumentWriter w;
        w.setEmbedded (false);
        w.name = "Ext";
        w.vendor = "V";
        auto& g = w.addGroup ("G");
        w.addZone (g, samplePath.toStdString(), zoneRecord (0, 127, 60, 100));
        const auto file = root.getChildFile ("ext.qtx");
        w.write (file.getFullPathName().toStdString());
        return file;
    }

    void writeSample (const juce::File& file)
    {
        file.getParentDirectory().createDirectory();
        WaveWriter wav (WaveFormat {}, 200);
        wav.writeTo (file.getFullPathName().toStdString());
    }

    // Waits only for the loading flag, then reads the first group: 1 means the sample was found, 0
    // means it was dropped, and -1 means the engine has no group at all.
    int loadAndCountZones (const juce::File& instrument)
    {
        p->loadInstrument (-1, instrument.getFullPathName(), {}, false);
        EXPECT_TRUE (pumpUntil ([&] { return ! p->loading.load(); }));
        auto* g = p->engine.getGroup (0);
        return g != nullptr ? g->getZoneCount() : -1;
    }
};
} // namespace

TEST_F (MissingSampleTest, FoundBelowItsOwnFolderWithoutAsking)
{
    writeSample (root.getChildFile ("Lib/Piano/Soft/C4.wav"));
    const auto inst = instrumentNaming (root.getChildFile ("Lib/Piano/C4.wav").getFullPathName());
    EXPECT_EQ (loadAndCountZones (inst), 1);
    EXPECT_EQ (chooserCalls, 0);
}

TEST_F (MissingSampleTest, FoundBelowTheStoredFolder)
{
    writeSample (root.getChildFile ("Moved/a/b/C4.wav"));
    // The stored folder is set straight into the settings, and the sample lies two levels below it
    // in Moved/a/b, so the search has to look deeper than the folder's top level.
    p->settingsFile->setValue ("missing folder", root.getChildFile ("Moved").getFullPathName());
    const auto inst = instrumentNaming (root.getChildFile ("Gone/C4.wav").getFullPathName());
    EXPECT_EQ (loadAndCountZones (inst), 1);
    EXPECT_EQ (chooserCalls, 0);
}

TEST_F (MissingSampleTest, ChooserAnswerIsSearchedAndStored)
{
    writeSample (root.getChildFile ("Picked/deep/C4.wav"));
    chooserAnswer = root.getChildFile ("Picked");
    const auto inst = instrumentNaming (root.getChildFile ("Gone/C4.wav").getFullPathName());
    EXPECT_EQ (loadAndCountZones (inst), 1);
    EXPECT_EQ (chooserCalls, 1);
    EXPECT_EQ (chooserTitle, "Locate Sample Folder for C4.wav");
    EXPECT_EQ (p->settingsFile->getValue ("missing folder"), chooserAnswer.getFullPathName());
}

TEST_F (MissingSampleTest, CancelOrAFolderWithoutTheFileDropsTheSample)
{
    const auto inst = instrumentNaming (root.getChildFile ("Gone/C4.wav").getFullPathName());
    EXPECT_EQ (loadAndCountZones (inst), 0);
    EXPECT_EQ (chooserCalls, 1);
    // A cancel stores nothing.
    EXPECT_EQ (p->settingsFile->getValue ("missing folder"), "");

    chooserAnswer = root.getChildFile ("Empty");
    chooserAnswer.createDirectory();
    // Loading a different path first keeps the next request for inst from matching the latest
    // request, which would otherwise be ignored as a repeat.
    p->loadInstrument (-1, root.getChildFile ("nothing.qtx").getFullPathName(), {}, false); // another path first
    pumpUntil ([&] { return ! p->loading.load(); });
    EXPECT_EQ (loadAndCountZones (inst), 0);
    // A chosen folder is stored even when the file is not found in it.
    EXPECT_EQ (p->settingsFile->getValue ("missing folder"), chooserAnswer.getFullPathName());
}

TEST_F (MissingSampleTest, NamesCompareExactlyNotAsPatterns)
{
#ifdef _WIN32
    const juce::String tricky = "a,b;c[d]e'f.wav"; // '*', '?' and '"' cannot be in a Windows name
#else
    const juce::String tricky = "a,b;c*d?e'f\"g.wav";
#endif
    writeSample (root.getChildFile ("Lib/x/" + tricky));
    writeSample (root.getChildFile ("Lib/x/a.wav"));
    writeSample (root.getChildFile ("Lib/x/b.wav"));
    EXPECT_EQ (CQTV::findFileInFolder (root.getChildFile ("Lib").getFullPathName(), tricky),
               root.getChildFile ("Lib/x/" + tricky).getFullPathName());
    // These tests check for an exact name match: a.wav and b.wav exist, yet "*.wav" and "?.wav"
    // find nothing.
    EXPECT_EQ (CQTV::findFileInFolder (root.getChildFile ("Lib").getFullPathName(), "*.wav"), "");
    EXPECT_EQ (CQTV::findFileInFolder (root.getChildFile ("Lib").getFullPathName(), "?.wav"), "");

    const auto inst = instrumentNaming (root.getChildFile ("Lib/" + tricky).getFullPathName());
    EXPECT_EQ (loadAndCountZones (inst), 1);
}

TEST_F (MissingSampleTest, AnAnswerTooLongForTheBufferCountsAsNotFound)
{
    juce::String deep;
    // Thirty levels of 26 characters each put more than 780 characters between Picked and the
    // sample.
    for (int i = 0; i < 30; ++i)
        deep += "a-rather-long-folder-name/";
    writeSample (root.getChildFile ("Picked/" + deep + "C4.wav"));
    chooserAnswer = root.getChildFile ("Picked");
    const auto inst = instrumentNaming (root.getChildFile ("Gone/C4.wav").getFullPathName());
    EXPECT_EQ (loadAndCountZones (inst), 0);
}

TEST_F (MissingSampleTest, NoQuestionOfflineOrWithoutADisplay)
{
    p->canAskForFolder = nullptr; // the processor's own rule
    // With the default rule in place and non-realtime processing switched on, the chooser is never
    // called and the sample is dropped.
    p->setNonRealtime (true);
    const auto inst = instrumentNaming (root.getChildFile ("Gone/C4.wav").getFullPathName());
    EXPECT_EQ (loadAndCountZones (inst), 0);
    EXPECT_EQ (chooserCalls, 0);
}

TEST_F (MissingSampleTest, SettingsAreSavedWhenTheProcessorCloses)
{
    writeSample (root.getChildFile ("Picked/C4.wav"));
    chooserAnswer = root.getChildFile ("Picked");
    const auto inst = instrumentNaming (root.getChildFile ("Gone/C4.wav").getFullPathName());
    EXPECT_EQ (loadAndCountZones (inst), 1);
    p.reset(); // well within the 3000 ms delayed save
    // The value is read back through a fresh PropertiesFile, so it must already be on disk by the
    // time the processor is destroyed.
    juce::PropertiesFile settings (settingsFileLocation(), settingsFileOptions());
    EXPECT_EQ (settings.getValue ("missing folder"), chooserAnswer.getFullPathName());
}
