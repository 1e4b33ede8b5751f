#include "tests/processor/ProcessorTestSupport.h"

#include "processor/CQTVSettings.h"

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

} // namespace qtx::test
