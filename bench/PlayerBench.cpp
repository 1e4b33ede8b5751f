// Building the player window: from the built-in layout on a new engine, from
// the demonstration instrument's layout, and from a generated layout of 500
// controls that use 50 embedded images (knob strips, button pairs, fader
// thumbs, meters and VU strips), and from a layout at the reader's limits
// (built, and painted once). Each build decodes the layout's images and
// makes every control again. Part of the editor benchmarks.

#include "editor/player/CPlayerGUI.h"
#include "engine/MInstrument.h"
#include "tests/support/DemoInstrument.h"

#include <benchmark/benchmark.h>

#include <string>

namespace
{
std::string imageElement (int number, int width, int height, juce::Colour colour)
{
    juce::Image image (juce::Image::ARGB, width, height, true);
    juce::Graphics g (image);
    g.setGradientFill (juce::ColourGradient (colour, 0.0f, 0.0f, colour.contrasting (0.8f), (float) width, (float) height, false));
    g.fillAll();
    juce::MemoryOutputStream out;
    juce::PNGImageFormat().writeImageToStream (image, out);
    const auto name = std::to_string (number);
    return "<" + name + ">" + out.getMemoryBlock().toBase64Encoding().toStdString() + "</" + name + ">";
}

// Images 0..9 knob strips, 10..19 buttons, 20..29 fader thumbs, 30..39 meters, 40..49 VU strips.
std::string generatedLayout (int controls)
{
    std::string text = "<player width='1600' height='1000'><images>";
    for (int i = 0; i < 10; ++i)
    {
        const auto colour = juce::Colour::fromHSV ((float) i / 10.0f, 0.7f, 0.8f, 1.0f);
        text += imageElement (i, 48, 48 * 64, colour);
        text += imageElement (10 + i, 60, 30, colour);
        text += imageElement (20 + i, 20, 12, colour);
        text += imageElement (30 + i, 6, 80, colour);
        text += imageElement (40 + i, 40, 40 * 20, colour);
    }
    text += "</images>";

    for (int i = 0; i < controls; ++i)
    {
        const auto at = " x='" + std::to_string ((i % 32) * 50) + "' y='" + std::to_string ((i / 32) * 60) + "'";
        const auto image = std::to_string ((i / 10) % 10);   // each kind cycles through its ten images
        switch (i % 10)
        {
            case 0: case 1: case 2: text += "<knob 1='" + image + "' 2='2' 11='64'" + at + "/>"; break;
            case 3: text += "<button 1='1" + image + "' 2='9' 3='1'" + at + "/>"; break;
            case 4: text += "<fader 1='2" + image + "' 2='100' width='20' height='60'" + at + "/>"; break;
            case 5: text += "<meter 1='3" + image + "' 2='1' width='6' height='80'" + at + "/>"; break;
            case 6: text += "<vu 1='4" + image + "' 2='33' 11='20'" + at + "/>"; break;
            case 7: text += "<label 2='1' 8='Label' 7='14' 101000281='FFFFFFFF'" + at + "/>"; break;
            case 8: text += "<combo 2='3' width='80' height='20' 9='5'" + at + "/>"; break;
            default: text += "<button 2='11' 8='Site' width='40' height='20'" + at + "/>"; break;
        }
    }
    return text + "</player>";
}

void buildRepeatedly (benchmark::State& state, const std::string* layout)
{
    MInstrument engine;
    if (layout != nullptr)
    {
        engine.layoutXml = *layout;
        engine.publishIdentity();
    }
    juce::MidiKeyboardState keyboardState;
    CPlayerGUI window (&engine, keyboardState, nullptr);
    window.showMessageBox = [] (const juce::String&, const juce::String&) {};

    for (auto _ : state)
    {
        window.buildFromLayout();
        benchmark::DoNotOptimize (window.getNumChildComponents());
    }
    state.counters["controls"] = (double) window.getNumChildComponents();
    state.counters["images_kept"] = (double) window.layoutImages.size();
}

void BM_BuildDefaultPlayer (benchmark::State& state)
{
    buildRepeatedly (state, nullptr);
}
BENCHMARK (BM_BuildDefaultPlayer)->Unit (benchmark::kMillisecond);

void BM_BuildPlayerOf500Controls (benchmark::State& state)
{
    static const auto layout = generatedLayout (500);
    state.counters["layout_kb"] = (double) layout.size() / 1024.0;
    buildRepeatedly (state, &layout);
}
BENCHMARK (BM_BuildPlayerOf500Controls)->Unit (benchmark::kMillisecond);

// The most a layout may ask of a build: as many controls as it may hold, of
// every kind, each label's text as long as it may be.
std::string layoutAtTheLimits()
{
    std::string text = "<player width='1200' height='760'><images>" + imageElement (0, 40, 40 * 64, juce::Colours::orange)
                       + imageElement (1, 60, 30, juce::Colours::red) + "</images>";
    const std::string labelText ((size_t) CPlayerLayout::kMaxTextLength, 'w');
    for (int i = 0; i < CPlayerLayout::kMaxControls; ++i)
    {
        const auto at = " x='" + std::to_string ((i % 40) * 30) + "' y='" + std::to_string ((i / 40) * 30) + "'";
        switch (i % 8)
        {
            case 0: text += "<label 2='1' 8='" + labelText + "' width='30' height='30'" + at + "/>"; break;
            case 1: text += "<knob 1='0' 2='2' 11='64'" + at + "/>"; break;
            case 2: text += "<combo 2='3' width='30' height='20'" + at + "/>"; break;
            case 3: text += "<button 1='1' 2='9'" + at + "/>"; break;
            case 4: text += "<fader 2='100' width='20' height='30'" + at + "/>"; break;
            case 5: text += "<meter 2='1' width='6' height='30'" + at + "/>"; break;
            case 6: text += "<vu 2='1' width='30' height='30'" + at + "/>"; break;
            default: text += "<keyboard 4='36,47' width='30' height='30'" + at + "/>"; break;
        }
    }
    return text + "</player>";
}

void BM_BuildPlayerAtTheLimits (benchmark::State& state)
{
    static const auto layout = layoutAtTheLimits();
    state.counters["layout_kb"] = (double) layout.size() / 1024.0;
    buildRepeatedly (state, &layout);
}
BENCHMARK (BM_BuildPlayerAtTheLimits)->Unit (benchmark::kMillisecond);

// Paints a player built from this layout once per iteration: every control
// painted once, as the first picture of its window.
void paintPlayer (benchmark::State& state, const std::string& layout)
{
    MInstrument engine;
    engine.layoutXml = layout;
    engine.publishIdentity();
    juce::MidiKeyboardState keyboardState;
    CPlayerGUI window (&engine, keyboardState, nullptr);
    window.showMessageBox = [] (const juce::String&, const juce::String&) {};
    window.buildFromLayout();
    juce::Image canvas (juce::Image::RGB, window.getWidth(), window.getHeight(), true);
    for (auto _ : state)
    {
        juce::Graphics g (canvas);
        window.paintEntireComponent (g, false);
        benchmark::DoNotOptimize (canvas.getPixelAt (0, 0));
    }
    state.counters["controls"] = (double) window.getNumChildComponents();
}

// The first picture of the window at the limits.
void BM_PaintPlayerAtTheLimits (benchmark::State& state)
{
    static const auto layout = layoutAtTheLimits();
    paintPlayer (state, layout);
}
BENCHMARK (BM_PaintPlayerAtTheLimits)->Unit (benchmark::kMillisecond);

// The most area the controls may paint together: the largest window covered
// as often as allowed, by the kinds whose paint costs the most per pixel.
void BM_PaintPlayerCoveredToTheAreaLimit (benchmark::State& state)
{
    const auto side = std::to_string (CPlayerLayout::kMaxWindowSide);
    const auto covering = " width='" + side + "' height='" + side + "'";
    std::string layout = "<player width='" + side + "' height='" + side + "'>";
    const char* kinds[] = { "button", "knob", "combo", "label" };
    for (int i = 0; i < CPlayerLayout::kMaxControlAreaInWindows; ++i)
        layout += "<" + std::string (kinds[i % 4]) + covering + " 8='covering'/>";
    layout += "</player>";
    paintPlayer (state, layout);
}
BENCHMARK (BM_PaintPlayerCoveredToTheAreaLimit)->Unit (benchmark::kMillisecond)->Iterations (3);

void BM_BuildDemonstrationPlayer (benchmark::State& state)
{
    static const auto layout = qtx::test::makeDemoPlayerLayout();
    state.counters["layout_kb"] = (double) layout.size() / 1024.0;
    buildRepeatedly (state, &layout);
}
BENCHMARK (BM_BuildDemonstrationPlayer)->Unit (benchmark::kMillisecond);
} // namespace
