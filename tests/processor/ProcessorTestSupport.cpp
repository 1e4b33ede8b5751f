/*
 * Helpers that point each processor at a module path inside a temporary folder, remove the shared
 * settings file, and write small fixture instruments into that folder. makeProcessor sets the
 * module lookup before constructing, so the constructor sees the test's folder. The fixtures then
 * write instruments, build the processor, poll until its load finishes and prepare it, tearing
 * down in reverse order. HeldEngine keeps the engine-write lock on its own thread, to imitate a
 * long load, until letGo. FixedPlayHead reports a constant tempo and time signature.
 */
#include "tests/processor/ProcessorTestSupport.h"

#include "processor/CQTVSettings.h"
#include "tests/juce/ProcessFolder.h"
#include "tests/support/DemoInstrument.h"
#include "tests/support/InstrumentWriter.h"

namespace qtx::test
{

std::unique_ptr<CQTV> makeProcessor (const juce::File& moduleFolder)
{
    const auto module = moduleFolder.getChildFile ("QTVWin.vst3").getFullPathName();
    // The lambda captures the path by value, so the lookup stays valid after moduleFolder goes; it
    // is set before make_unique so the new processor's constructor reads it.
    CQTV::moduleFileLookup() = [module] { return module; };
    return std::make_unique<CQTV>();
}

void forgetSettings()
{
    // A settings file shared with another test process would let that one's
    // folders into this test: fail here rather than in what they change.
    const auto own = processDataFolder();
    const auto location = settingsFileLocation();
    // An empty data folder also fails: it means this process has no folder of its own to compare
    // against.
    if (own == juce::File() || location != own.getChildFile ("Tarrow Sampler Player").getChildFile ("pluginsettings.dat"))
        ADD_FAILURE() << "the settings file " << location.getFullPathName() << " is not in this test process's own folder "
                      << own.getFullPathName();
    // The file is deleted even after the failure is reported.
    location.deleteFile();
}

void ProcessorFolderTest::SetUp()
{
    forgetSettings();
    root = holder.getFile();
    root.createDirectory();
    instruments = root.getChildFile ("QTVWin.instruments");
}

void ProcessorFolderTest::TearDown()
{
    root.deleteRecursively();
}

void writeDemoInstruments (const juce::File& moduleFolder)
{
    const auto folder = moduleFolder.getChildFile ("QTVWin.instruments").getFullPathName().toStdString();
    writeDemoInstrument (folder, true);
    writeDemoInstrument (folder, false);
}

bool waitForLoad (CQTV& processor, int timeoutMs)
{
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    while (juce::Time::getMillisecondCounter() < deadline)
    {
        // Both are needed: loading is false both before a load starts and after it ends, and only
        // a set path tells the two apart.
        if (! processor.loading.load() && processor.currentInstrumentPath.isNotEmpty())
            return true;
        // Polled every 10 ms; with the default timeout of 20000 ms that is about 2000 checks.
        juce::Thread::sleep (10);
    }
    return false;
}

void DemoProcessorTest::SetUp()
{
    ProcessorFolderTest::SetUp();
    writeDemoInstruments (root);
    processor = makeProcessor (root);
    ASSERT_TRUE (waitForLoad (*processor));
    // Prepared only after the load completes, with the preparedBlock chosen by the derived
    // fixture's constructor.
    processor->prepareToPlay (44100.0, preparedBlock);
}

void DemoProcessorTest::TearDown()
{
    // The processor goes before the folder it reads from is deleted.
    processor.reset();
    ProcessorFolderTest::TearDown();
}

bool writeInstrument (const juce::File& file, const std::string& name, const std::string& vendor, int groups)
{
    FixtureInstrument instrument;
    instrument.name = name;
    instrument.vendor = vendor;
    // Removes the default "Group 1" so that groups == 0 writes an instrument with no group.
    instrument.groups.clear();
    for (int g = 0; g < groups; ++g)
        instrument.groups.push_back ("Group " + std::to_string (g + 1));
    return writeInstrument (file, instrument);
}

bool writeInstrument (const juce::File& file, const FixtureInstrument& instrument)
{
    InstrumentWriter w;
    w.version = instrument.version;
    w.setEmbedded (true);
    w.name = instrument.name;
    w.vendor = instrument.vendor;
    w.layout = instrument.layout;
    if (instrument.colour)
        w.settings.instrumentColour = *instrument.colour;
    // One 440 Hz sine of 4410 frames (0.1 s at 44100 Hz), shared by every group's zone.
    w.samples["tone.wav"] = EmbeddedSample::sine (44100, 1, 440.0, 4410);
    for (size_t g = 0; g < instrument.groups.size(); ++g)
    {
        MGroupSettings gs = makeDefaultGroupSettings();
        // The guard keeps the shift below 32, so groups from index 32 on are always inactive. With
        // the default activeMask of 1, only group 0 is active.
        gs.active = g < 32 ? (instrument.activeMask >> g) & 1u : 0;
        auto& group = w.addGroup (instrument.groups[g], gs);
        MZoneSettings z = makeDefaultZoneSettings();
        z.keyLow = 0;
        z.keyHigh = 127;
        z.velocityLow = 0;
        z.velocityHigh = 127;
        // Root key 69 (A4, 440 Hz) matches the sine, so key 69 plays it at its recorded pitch.
        z.rootKey = 69;
        z.endFrame = 4410;
        z.releaseMs = 10.0f;
        w.addZone (group, "tone.wav", z);
    }
    // Creates the instruments folder on first write, since the fixture only names it.
    file.getParentDirectory().createDirectory();
    return w.write (file.getFullPathName().toStdString());
}

HeldEngine::HeldEngine (CQTV& processor)
    : thread ([this, &processor] {
          // The lock is taken and released on this thread, so its owner is one thread from start
          // to end.
          held = processor.tryLockEngineWrites();
          tried = true;
          if (! held)
              return;
          while (! release)
              std::this_thread::sleep_for (std::chrono::milliseconds (1));
          processor.unlockEngineWrites();
      })
{
    // Spins until the attempt is made, so holds() gives a settled answer once the constructor
    // returns.
    while (! tried)
        std::this_thread::yield();
}

HeldEngine::~HeldEngine()
{
    letGo();
}

void HeldEngine::letGo()
{
    release = true;
    // The joinable check lets letGo be called explicitly and again from the destructor.
    if (thread.joinable())
        thread.join();
}

juce::Optional<juce::AudioPlayHead::PositionInfo> FixedPlayHead::getPosition() const
{
    PositionInfo info;
    info.setBpm (bpm);
    // The numerator is always 4; only the denominator comes from the field.
    info.setTimeSignature (TimeSignature { 4, denominator });
    return info;
}

} // namespace qtx::test
