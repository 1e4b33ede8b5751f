// What a reset of all controllers (controller 121) keeps and what it clears.

#include "engine/MGroup.h"
#include "engine/MInstrument.h"
#include "tests/support/EngineFixtures.h"
#include "tests/support/RenderUntil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <set>

using qtx::test::Outputs;

namespace
{
    // One controller that a reset leaves alone, the value sent to it, and an optional check of the
    // state that value set. An empty check means only the stored value is compared.
    struct KeptController
    {
        int controller;
        int value;
        /** What the controller wrote, which the reset must leave in place. */
        std::function<bool (const MInstrument&, const MGroup&)> stateKept;
    };

    // The tolerance is relative above a magnitude of 1 and absolute at 1e-6 below it.
    bool near (float a, float b) { return std::fabs (a - b) <= 1e-6f * std::max (1.0f, std::fabs (b)); }

    // Maps 127 to 0 and 0 to 1. A volume of 100 gives 27/127 ≈ 0.213, so a gain of about -12.76
    // dB.
    float g (int value) { return static_cast<float> (127 - value) / 127.0f; }
} // namespace

TEST (ControllerReset, KeepsItsFourteenControllersAndItselfAndZeroesEveryOther)
{
    // Fourteen kept controllers plus 121 itself. For example, pan 90 gives (90 − 64) / 64 =
    // 0.40625, and controller 74 at 64 gives a cutoff of (64/127)^5 ≈ 0.0325.
    const KeptController kept[] = {
        { 6, 12, [] (const MInstrument& e, const MGroup&) { return e.getBendRange() == 12; } },
        { 7, 100, [] (const MInstrument& e, const MGroup&) { return near (e.settings.gainDb, g (100) * -60.0f); } },
        { 8, 30, {} },   // pan, overwritten by 10 below
        { 10, 90, [] (const MInstrument& e, const MGroup&) { return e.settings.pan == (90.0f - 64.0f) / 64.0f; } },
        { 11, 50, {} },
        { 40, 41, {} },
        { 43, 44, {} },
        { 72, 100, [] (const MInstrument&, const MGroup& grp) { return near (grp.settings.releaseScale, 100.0f / 63.5f); } },
        { 73, 80, [] (const MInstrument&, const MGroup& grp) { return near (grp.settings.attackScale, 80.0f / 63.5f); } },
        { 74, 64, [] (const MInstrument& e, const MGroup&) { return std::fabs (e.settings.filterCutoff - std::pow (64.0f / 127.0f, 5.0f)) < 1e-6f; } },
        { 75, 70, [] (const MInstrument&, const MGroup& grp) { return near (grp.settings.decayScale, 70.0f / 63.5f); } },
        { 76, 90, [] (const MInstrument&, const MGroup& grp) { return near (grp.settings.sustainScale, 90.0f / 127.0f * 2.0f); } },
        { 89, 88, {} },
        { 91, 127, [] (const MInstrument& e, const MGroup&) { return e.settings.effectsDepth == 1.0f; } },
        { 121, 99, {} },   // sent last: it starts the reset
    };
    std::set<int> keptNumbers;
    for (const auto& k : kept)
        keptNumbers.insert (k.controller);
    // Catches a duplicate controller number in the table.
    ASSERT_EQ (keptNumbers.size(), 15u);

    MInstrument engine;
    Outputs out;
    const MGroup& group = *engine.getGroup (0);
    // 1 + n % 100 is never 0, so a cleared controller shows up. Controller 64 gets 65 and
    // controller 1 gets 2.
    auto valueOf = [] (int controller) { return 1 + controller % 100; };

    // Every controller but 121 gets a value that is not 0.
    for (int n = 0; n < 128; ++n)
        if (keptNumbers.count (n) == 0)
            engine.queueMidiEvent (0xB0, 0, n, valueOf (n), -1);
    // The kept controllers go after all the others, in table order.
    for (const auto& k : kept)
        if (k.controller != 121)
            engine.queueMidiEvent (0xB0, 0, k.controller, k.value, -1);
    auto allSet = [&]
    {
        for (const auto& k : kept)
            if (k.controller != 121 && engine.getControllerValue (k.controller) != k.value)
                return false;
        for (int n = 0; n < 128; ++n)
            if (keptNumbers.count (n) == 0 && engine.getControllerValue (n) != valueOf (n))
                return false;
        return true;
    };
    // Queued events take effect as the engine renders, so the test renders until every value reads
    // back and fails if one never does.
    ASSERT_TRUE (qtx::test::renderUntil (engine, out, allSet));
    ASSERT_TRUE (engine.isSustainPedalDown());
    for (const auto& k : kept)
    {
        if (k.stateKept)
        {
            ASSERT_TRUE (k.stateKept (engine, group)) << "controller " << k.controller << " did not take effect";
        }
    }

    // The reset is sent only after every value and effect is confirmed, so a cleared value cannot
    // be mistaken for one that was never set.
    engine.queueMidiEvent (0xB0, 0, 121, 99, -1);
    auto othersCleared = [&]
    {
        for (int n = 0; n < 128; ++n)
            if (keptNumbers.count (n) == 0 && engine.getControllerValue (n) != 0)
                return false;
        return true;
    };
    ASSERT_TRUE (qtx::test::renderUntil (engine, out, othersCleared)) << "a controller that is not kept kept its value";
    out.render (engine, 64);   // anything the reset queued further has applied

    for (const auto& k : kept)
    {
        // Kept controllers keep both their stored number and its effect, and 121 keeps the 99 sent
        // to it.
        EXPECT_EQ (static_cast<int> (engine.getControllerValue (k.controller)), k.value) << "controller " << k.controller;
        if (k.stateKept)
        {
            EXPECT_TRUE (k.stateKept (engine, group)) << "controller " << k.controller;
        }
    }
    // The pedal is up because controller 64 was zeroed.
    EXPECT_FALSE (engine.isSustainPedalDown());
    EXPECT_EQ (engine.settings.lfoDepth, 0.0f);   // controller 1 was reset, and with it the depth
}
