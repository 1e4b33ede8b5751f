// The editor's steady cost while an instrument plays: each 50 ms the meter
// timer raises the 34 meters, the fall timer lowers them, and the dirty
// meters are painted over their part of the background. Also the cost of
// painting the loading overlay, of one spinner tick, and of opening the whole
// editor on a loaded processor up to its first picture. "core_pct" is the
// share of one core at 20 frames per second.

#include "editor/CQTVGUI.h"
#include "editor/widgets/CLoadingComponent.h"
#include "editor/widgets/RLevelMeterDriver.h"
#include "editor/widgets/RVUMeter.h"
#include "processor/CQTV.h"
#include "tests/support/DemoInstrument.h"

#include <QTXEditorImages.h>
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <optional>
#include <vector>

namespace
{
constexpr double kFrameSeconds = 0.05;

juce::Image builtIn (const char* data, int size)
{
    return juce::ImageFileFormat::loadFrom (data, (size_t) size);
}

// Percent of one core at 20 frames per second, from the processor time per
// frame (the machine may be busy with other work).
class CoreShare
{
public:
    explicit CoreShare (benchmark::State& s) : state (s) {}
    ~CoreShare()
    {
        const double seconds = (double) (std::clock() - start) / CLOCKS_PER_SEC;
        const double frames = (double) state.iterations();
        state.counters["core_pct"] = frames > 0.0 ? 100.0 * seconds / (frames * kFrameSeconds) : 0.0;
    }

private:
    benchmark::State& state;
    const std::clock_t start = std::clock();
};

// A player window of the built-in size with 32 bar meters (one per output
// channel) and two VU meters (the two channel sums): the 34 peaks.
struct MeterPanel : juce::Component
{
    MeterPanel()
    {
        setSize (593, 242);
        const auto meterImage = builtIn (QTXImages::kDefaultMeterImage, QTXImages::kDefaultMeterImageSize);
        const auto strip = builtIn (QTXImages::kDefaultVUStripImage, QTXImages::kDefaultVUStripImageSize);
        for (int i = 0; i < 32; ++i)
        {
            auto meter = std::make_unique<RLevelMeter> (meterImage);
            meter->setTopLeftPosition (120 + i * 6, 67);
            addAndMakeVisible (*meter);
            meters.push_back (std::move (meter));
        }
        for (int i = 0; i < 2; ++i)
        {
            auto vu = std::make_unique<RVUMeter> (strip);
            vu->setTopLeftPosition (10 + i * 480, 40);
            addAndMakeVisible (*vu);
            meters.push_back (std::move (vu));
        }
    }

    void paint (juce::Graphics& g) override
    {
        if (! withBackground)
            return;
        if (! backgroundByClip)
        {
            g.drawImageAt (background, 0, 0);
            return;
        }
        // Only the dirty part of the picture reaches the renderer.
        const auto area = g.getClipBounds().getIntersection (background.getBounds());
        if (! area.isEmpty())
            g.drawImageAt (background.getClippedImage (area), area.getX(), area.getY());
    }

    // What the meter timer does: the latest peaks, raised into the meters.
    void raise (float peak)
    {
        for (auto& m : meters)
            m->setLevel (peak);
    }

    // The repaint of a frame: the window's peer paints the meters' areas,
    // gathered into one region, background first and the meters over it.
    void paintMeters (juce::Graphics& g)
    {
        juce::RectangleList<int> dirty;
        for (auto& m : meters)
            dirty.add (m->getBounds());
        juce::Graphics::ScopedSaveState state (g);
        g.reduceClipRegion (dirty);
        paintEntireComponent (g, false);
    }

    juce::Image background = builtIn (QTXImages::kDefaultBackgroundImage, QTXImages::kDefaultBackgroundImageSize);
    std::vector<std::unique_ptr<RLevelMeter>> meters;
    bool withBackground = true;
    bool backgroundByClip = false;
};

// A peak that moves each frame, so meters keep rising and falling.
float peakForFrame (int frame)
{
    return 0.05f + 0.9f * (float) ((frame * 7) % 20) / 20.0f;
}

void BM_MeterTick (benchmark::State& state)
{
    MeterPanel panel;
    auto* driver = RLevelMeterDriver::getInstance();
    int frame = 0;
    const CoreShare share (state);
    for (auto _ : state)
    {
        panel.raise (peakForFrame (frame++));
        driver->tick();
    }
}
BENCHMARK (BM_MeterTick);

// Argument 0: the meters alone; 1: over the background, drawn whole into
// the clip (as a plain paint does); 2: over the part of the background
// inside the clip.
void BM_PaintPlayerMeters (benchmark::State& state)
{
    MeterPanel panel;
    panel.withBackground = state.range (0) != 0;
    panel.backgroundByClip = state.range (0) == 2;
    juce::Image target (juce::Image::ARGB, panel.getWidth(), panel.getHeight(), true);
    juce::Graphics g (target);
    int frame = 0;
    const CoreShare share (state);
    for (auto _ : state)
    {
        panel.raise (peakForFrame (frame++));
        panel.paintMeters (g);
    }
}
BENCHMARK (BM_PaintPlayerMeters)->Arg (0)->Arg (1)->Arg (2);

// Raise, fall and paint: one 50 ms frame of a playing instrument's editor.
void BM_SteadyEditorFrame (benchmark::State& state)
{
    MeterPanel panel;
    auto* driver = RLevelMeterDriver::getInstance();
    juce::Image target (juce::Image::ARGB, panel.getWidth(), panel.getHeight(), true);
    juce::Graphics g (target);
    int frame = 0;
    const CoreShare share (state);
    for (auto _ : state)
    {
        panel.raise (peakForFrame (frame++));
        driver->tick();
        panel.paintMeters (g);
    }
}
BENCHMARK (BM_SteadyEditorFrame);

void BM_PaintLoadingOverlay (benchmark::State& state)
{
    CLoadingComponent overlay;
    overlay.setSize (600, 250);
    overlay.setLoadingColour (juce::Colour (0xff2f5f8f));
    overlay.progress = 0.42;
    juce::Image target (juce::Image::ARGB, 600, 250, true);
    juce::Graphics g (target);
    const CoreShare share (state);
    for (auto _ : state)
        overlay.paintEntireComponent (g, false);
}
BENCHMARK (BM_PaintLoadingOverlay);

void BM_SpinnerTick (benchmark::State& state)
{
    CLoadingComponent overlay;
    overlay.setSize (600, 250);
    auto& spinner = overlay.getSpinner();
    spinner.stopTimer();
    for (auto _ : state)
        spinner.timerCallback();
}
BENCHMARK (BM_SpinnerTick);

// A processor whose instruments folder holds the demonstration instrument,
// loaded; its settings file goes to a temporary home, not the user's.
class DemoProcessor
{
public:
    DemoProcessor()
    {
        root = juce::File::createTempFile ("qtx-editor-bench");
        root.createDirectory();
        const char* home = std::getenv ("HOME");
        if (home != nullptr)
            savedHome = home;
        setenv ("HOME", root.getFullPathName().toRawUTF8(), 1);
        const auto folder = root.getChildFile ("QTVWin.instruments").getFullPathName().toStdString();
        qtx::test::writeDemoInstrument (folder, true);
        const auto module = root.getChildFile ("QTVWin.vst3").getFullPathName();
        CQTV::moduleFileLookup() = [module] { return module; };
        processor = std::make_unique<CQTV>();
        const auto deadline = juce::Time::getMillisecondCounter() + 20000;
        while ((processor->loading.load() || processor->getCurrentInstrumentPath().isEmpty())
               && juce::Time::getMillisecondCounter() < deadline)
            juce::Thread::sleep (5);
    }

    ~DemoProcessor()
    {
        processor.reset();
        if (savedHome)
            setenv ("HOME", savedHome->c_str(), 1);
        root.deleteRecursively();
    }

    bool loaded() const { return processor->getCurrentInstrumentPath().isNotEmpty(); }
    CQTV& get() { return *processor; }

private:
    juce::File root;
    std::optional<std::string> savedHome;
    std::unique_ptr<CQTV> processor;
};

// From the host's request for the editor to its first picture: the editor
// built on a loaded processor (its player window from the demonstration
// layout and image, every control refreshed) and painted once.
void BM_EditorOpenToFirstPaint (benchmark::State& state)
{
    DemoProcessor demo;
    if (! demo.loaded())
    {
        state.SkipWithError ("the demonstration instrument did not load");
        return;
    }
    for (auto _ : state)
    {
        const auto start = std::chrono::steady_clock::now();
        std::unique_ptr<juce::AudioProcessorEditor> editor (demo.get().createEditorIfNeeded());
        juce::Image image (juce::Image::ARGB, editor->getWidth(), editor->getHeight(), true);
        {
            juce::Graphics g (image);
            editor->paintEntireComponent (g, false);
        }
        const auto elapsed = std::chrono::steady_clock::now() - start;
        state.SetIterationTime (std::chrono::duration<double> (elapsed).count());
        benchmark::DoNotOptimize (image.getPixelAt (1, 1));
        editor.reset();
    }
}
BENCHMARK (BM_EditorOpenToFirstPaint)->UseManualTime()->Unit (benchmark::kMillisecond);
} // namespace

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juceInit;
    benchmark::Initialize (&argc, argv);
    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
