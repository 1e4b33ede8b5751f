#include "processor/CQTV.h"

#include "editor/CQTVGUI.h"
#include "platform/Files.h"
#include "platform/FloatingPoint.h"
#include "platform/ModulePath.h"
#include "processor/CQTVSettings.h"

namespace
{
const char* const kRegisteredVendor = "Veldmark Studio";
const char* const kRegisteredName = "GLIMMER Velvora v1";

// The bundle folder ("QTVWin.vst3") when the shared object sits inside one,
// else the module file itself.
juce::String bundleOrModule (const std::string& moduleFile)
{
    if (moduleFile.empty())
        return {};
    juce::File f (juce::String::fromUTF8 (moduleFile.c_str()));
    for (auto dir = f.getParentDirectory(); dir != dir.getParentDirectory(); dir = dir.getParentDirectory())
        if (dir.hasFileExtension ("vst3") && dir.getChildFile ("Contents").isDirectory())
            return dir.getFullPathName();
    return f.getFullPathName();
}
} // namespace

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    qtx::platform::raiseOpenFileLimit (2048);
    return new CQTV();
}

std::function<juce::String()>& CQTV::moduleFileLookup()
{
    static std::function<juce::String()> lookup = [] {
        return bundleOrModule (qtx::platform::modulePathOf (reinterpret_cast<const void*> (&createPluginFilter)));
    };
    return lookup;
}

juce::String CQTV::defaultInstrumentsFolderFor (const juce::String& moduleFile)
{
    // Windows modules name their folder with backslashes; this build uses
    // whichever separator the module path carries.
    const int lastBackslash = moduleFile.lastIndexOfChar ('\\');
    const int lastSlash = moduleFile.lastIndexOfChar ('/');
    const int lastSeparator = juce::jmax (lastBackslash, lastSlash);
    const juce::String separator = lastBackslash > lastSlash ? "\\" : (lastSlash >= 0 ? "/" : "\\");
    const int start = lastSeparator + 1;
    const int lastDot = moduleFile.lastIndexOfChar ('.');
    const juce::String baseName = lastDot > start ? moduleFile.substring (start, lastDot) : moduleFile.substring (start);
    const juce::String parent = lastSeparator >= 0 ? moduleFile.substring (0, lastSeparator) : juce::String();
    return parent + separator + baseName + ".instruments";
}

juce::String CQTV::instrumentsSettingsKey (const juce::String& vendor, const juce::String& plugin)
{
    return vendor + ":" + plugin + ".instruments";
}

juce::AudioProcessor::BusesProperties CQTV::makeBuses()
{
    BusesProperties buses;
    for (int i = 1; i <= 16; ++i)
        buses = buses.withOutput ("Output " + juce::String (i), juce::AudioChannelSet::stereo(), true);
    return buses;
}

CQTV::CQTV()
    : juce::AudioProcessor (makeBuses())
{
    settingsFile = createSettingsFile();
    clearPeakMeters();
    qtx::platform::enableFlushToZero();

    instrumentsFolder = defaultInstrumentsFolderFor (moduleFileLookup()());

    pluginName = kRegisteredName;
    vendorName = kRegisteredVendor;

    const auto stored = settingsFile->getValue (instrumentsSettingsKey (vendorName, pluginName), {});
    if (stored.isNotEmpty() && juce::File::isAbsolutePath (stored) && juce::File (stored).isDirectory())
        instrumentsFolder = stored;

    lookAndFeel.installAsDesktopDefault();
    engine.setDelegate (this);

    loading = false;
    lastLoadSucceeded = true;

    scanInstrumentFolder (instrumentsFolder);
    createParameters();
}

CQTV::~CQTV()
{
    // Jobs must see the processor closing before anything they use goes away.
    // Settings are saved first, the loader stopped next, and the settings
    // object freed last, so a job still running never touches a freed one.
    // The stop waits for the loader thread however late it starts: a running
    // job sees the flag and returns.
    closing.store (true, std::memory_order_release);
    failedStartNotice.cancelPendingUpdate();
    activeChooser.reset();
    if (settingsFile != nullptr)
        settingsFile->saveIfNeeded();
    loaderThread.stop();
    delete settingsFile;
    settingsFile = nullptr;
    engine.setDelegate (nullptr);
    // The shared look leaves the desktop with the last processor's share.
}

juce::AudioProcessorEditor* CQTV::createEditor()
{
    return new CQTVGUI (*this);
}

bool CQTV::isBusesLayoutSupported (const BusesLayout& layout) const
{
    return ! layout.outputBuses.isEmpty() && layout.getMainOutputChannelSet() == juce::AudioChannelSet::stereo();
}

void CQTV::setOpenEditor (CQTVGUI* gui)
{
    openEditor = gui;
    editorOpen.store (gui != nullptr, std::memory_order_seq_cst);
}

std::optional<CQTV::LoadingSignal> CQTV::takeLoadingSignal() noexcept
{
    if (! loadingSignalPending.exchange (false, std::memory_order_acq_rel))
        return std::nullopt;
    const auto packed = loadingSignal.load (std::memory_order_acquire);
    return LoadingSignal { juce::Colour ((juce::uint32) (packed >> 32)), (juce::uint32) (packed & 0xffffffffu) };
}

std::optional<float> CQTV::takeLoadProgress() noexcept
{
    const float fraction = loadProgress.exchange (-1.0f, std::memory_order_acq_rel);
    if (fraction < 0.0f)
        return std::nullopt;
    return fraction;
}
