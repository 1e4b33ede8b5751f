// Offline renders come out the same every time, whatever the background
// worker and the streaming thread are doing while controllers recompute.

#include "engine/MInstrument.h"
#include "tests/support/ControllerStorm.h"
#include "tests/support/OfflineRender.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

using qtx::test::ControllerStorm;

namespace
{
    // An owner slow to take the news, as a busy host's can be: the worker is
    // inside its pass for a while after every master recompute, as it is when
    // a loaded machine preempts it there.
    class SlowDelegate : public QTXDelegate
    {
    public:
        bool reportProgress (float, const std::string&, const std::string&) override { return true; }
        void activeGroupsChanged() override {}
        void locateMissingSample (const std::string&, char*) override {}
        void parametersChanged() override
        {
            const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds (1);
            while (std::chrono::steady_clock::now() < until)
            {
            }
        }
    };

    // Pair 0 of an offline render of the storm through a freshly loaded engine.
    std::vector<float> renderStorm (const std::string& instrument, const qtx::test::MidiSequence& sequence, int block)
    {
        SlowDelegate delegate;   // outlives the engine and its worker
        MInstrument engine;
        engine.setDelegate (&delegate);
        EXPECT_TRUE (engine.loadInstrumentFile (instrument));
        qtx::test::RenderOptions options;
        options.blockSize = block;
        options.tailSeconds = 0.5;
        std::vector<float> out;
        qtx::test::renderSequence (engine, sequence, options, [&] (const float* const* channels, int, int frames) {
            for (int i = 0; i < frames; ++i)
            {
                out.push_back (channels[0][i]);
                out.push_back (channels[1][i]);
            }
            return true;
        });
        return out;
    }

    float largestDifference (const std::vector<float>& a, const std::vector<float>& b)
    {
        float largest = a.size() == b.size() ? 0.0f : INFINITY;
        for (size_t i = 0; i < std::min (a.size(), b.size()); ++i)
            largest = std::max (largest, std::fabs (a[i] - b[i]));
        return largest;
    }

    bool sameBits (const std::vector<float>& a, const std::vector<float>& b)
    {
        return a.size() == b.size() && std::memcmp (a.data(), b.data(), a.size() * sizeof (float)) == 0;
    }
} // namespace

TEST (RepeatableRender, ControllerStormsRenderTheSameBitsEveryTime)
{
    struct Case { int controller; bool streamed; };
    // 74 redesigns the master filter; 75 and 76 recompute every zone's envelope.
    const Case cases[] = { { 74, false }, { 74, true }, { 75, true }, { 76, false } };
    constexpr int kRepeats = 4;
    qtx::test::TempFolder folder;
    for (const Case& c : cases)
    {
        ControllerStorm storm;
        storm.controller = c.controller;
        storm.streamed = c.streamed;
        const std::string path = folder.file ("storm-" + std::to_string (c.controller) + (c.streamed ? "-s" : "-m") + ".qtx");
        ASSERT_TRUE (qtx::test::writeStormInstrument (storm, path));
        const auto sequence = qtx::test::stormSequence (storm);
        ASSERT_FALSE (sequence.messages.empty());

        for (int block : { 7, 64 })
        {
            SCOPED_TRACE ("controller " + std::to_string (c.controller) + (c.streamed ? ", streamed" : ", memory")
                          + ", blocks of " + std::to_string (block));
            const std::vector<float> first = renderStorm (path, sequence, block);
            ASSERT_FALSE (first.empty());
            float loudest = 0.0f;
            for (float x : first)
                loudest = std::max (loudest, std::fabs (x));
            EXPECT_GT (loudest, 0.05f);
            for (int r = 1; r < kRepeats; ++r)
            {
                const std::vector<float> again = renderStorm (path, sequence, block);
                EXPECT_TRUE (sameBits (first, again))
                    << "repetition " << r << " differs by up to " << largestDifference (first, again);
            }
        }

        // The storm is heard: without it the render is another one.
        ControllerStorm calm = storm;
        calm.highValue = calm.lowValue;
        const std::vector<float> stormy = renderStorm (path, sequence, 64);
        const std::vector<float> still = renderStorm (path, qtx::test::stormSequence (calm), 64);
        EXPECT_GT (largestDifference (stormy, still), 1e-3f) << "controller " << c.controller;
    }
}
