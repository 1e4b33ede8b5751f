#include "tests/processor/ProcessorTestSupport.h"

#include "processor/CQTVSettings.h"
#include "tests/support/DemoInstrument.h"

namespace qtx::test
{

std::unique_ptr<CQTV> makeProcessor (const juce::File& moduleFolder)
{
    const auto module = moduleFolder.getChildFile ("QTVWin.vst3").getFullPathName();
    CQTV::moduleFileLookup() = [module] { return module; };
    return std::make_unique<CQTV>();
}

void forgetSettings()
{
    settingsFileLocation().deleteFile();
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
        if (! processor.loading.load() && processor.currentInstrumentPath.isNotEmpty())
            return true;
        juce::Thread::sleep (10);
    }
    return false;
}

juce::Optional<juce::AudioPlayHead::PositionInfo> FixedPlayHead::getPosition() const
{
    PositionInfo info;
    info.setBpm (bpm);
    info.setTimeSignature (TimeSignature { 4, denominator });
    return info;
}

} // namespace qtx::test
