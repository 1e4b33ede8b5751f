/*
 * Checks MInstrument's in-memory behaviour without loading files: a new engine's defaults, group
 * activation and its delegate notices, current-group lookups, clearing, identity snapshots, voice
 * pool shaping and bounds, queued voice releases and master gain and pan. Helpers from
 * EngineFixtures add ramp zones, shape the pool, count delegate calls and render blocks.
 */
#include "engine/MGroup.h"
#include "engine/MInstrument.h"
#include "engine/voice/MDSVoice.h"
#include "engine/voice/MVoice.h"
#include "resources/engine/DefaultPlayerLayout.h"
#include "tests/support/EngineFixtures.h"

#include <gtest/gtest.h>

#include <climits>

// A new engine holds one group that is both active and current, and a 32-voice pool made only of
// MDSVoice instances.
TEST (Instrument, NewEngineHoldsTheDefaultGroupAndPool)
{
    MInstrument engine;
    ASSERT_EQ (engine.getGroupCount(), 1);
    MGroup* group = engine.getGroup (0);
    EXPECT_EQ (group->name, "Default Group");
    EXPECT_TRUE (engine.isGroupActive (group));
    EXPECT_EQ (group->settings.active, 1);
    EXPECT_EQ (engine.getCurrentGroup(), group);
    EXPECT_EQ (engine.getCurrentGroupIndex(), 0);
    ASSERT_EQ (engine.getVoiceCount(), 32);
    for (int i = 0; i < 32; ++i)
        EXPECT_NE (dynamic_cast<MDSVoice*> (engine.getVoice (i)), nullptr);
    EXPECT_EQ (engine.name, "Untitled");
    EXPECT_EQ (engine.vendor, "Quillfern");
    EXPECT_EQ (engine.layoutXml, defaultPlayerLayout);
    EXPECT_TRUE (engine.image.empty());
    EXPECT_EQ (engine.settings.voiceCount, 32);
    EXPECT_EQ (engine.getSampleRate(), 44100.0f);
    EXPECT_EQ (engine.getLastKey(), 60);
    EXPECT_EQ (engine.getBendRange(), 2);
    EXPECT_EQ (engine.getMasterGainTarget(), 1.0f);
    EXPECT_EQ (engine.getTempoBpm(), 120.0f);
    EXPECT_EQ (engine.getTimeSigDenominator(), 4);
}

// groupChanges grows only when activation really changes. Activating an active group, deactivating
// an inactive one and activateGroup(nullptr) add nothing. deactivateAllGroups clears second's flag
// without adding to the count either.
TEST (Instrument, GroupListChangesCallTheDelegateOnlyWhenTheListChanges)
{
    MInstrument engine;
    qtx::test::CountingDelegate delegate;
    engine.setDelegate (&delegate);
    MGroup* first = engine.getGroup (0);
    engine.activateGroup (first);                       // already active
    EXPECT_EQ (delegate.groupChanges, 0);
    // createGroup makes the new group current but leaves it inactive.
    MGroup* second = engine.createGroup ("Second");
    EXPECT_EQ (engine.getCurrentGroup(), second);       // the newest group is current
    EXPECT_EQ (second->settings.active, 0);
    engine.deactivateGroup (second);                    // not active
    EXPECT_EQ (delegate.groupChanges, 0);
    engine.activateGroup (second);
    EXPECT_EQ (delegate.groupChanges, 1);
    EXPECT_EQ (second->settings.active, 1);
    EXPECT_EQ (engine.getActiveGroups(), (std::vector<MGroup*> { first, second }));
    engine.deactivateGroup (first);
    EXPECT_EQ (delegate.groupChanges, 2);
    EXPECT_EQ (first->settings.active, 0);
    engine.deactivateAllGroups();
    EXPECT_EQ (delegate.groupChanges, 2);
    EXPECT_EQ (second->settings.active, 0);
    EXPECT_TRUE (engine.getActiveGroups().empty());
    engine.activateGroup (nullptr);
    EXPECT_EQ (delegate.groupChanges, 2);
}

// A group owned by another engine is ignored: no delegate call, active in neither engine, and this
// engine keeps its one default active group.
TEST (Instrument, GroupsOfAnotherEngineAreNotActivatedHere)
{
    MInstrument engine, other;
    qtx::test::CountingDelegate delegate;
    engine.setDelegate (&delegate);
    MGroup* foreign = other.createGroup ("Foreign");
    engine.activateGroup (foreign);
    EXPECT_EQ (delegate.groupChanges, 0);
    EXPECT_FALSE (engine.isGroupActive (foreign));
    EXPECT_FALSE (other.isGroupActive (foreign));
    EXPECT_EQ (engine.getActiveGroups().size(), 1u);
    engine.setDelegate (nullptr);
}

// With three groups, index 3 is out of range, so the current group is null and its index reads -1.
// getGroup also returns null for -1 and 3.
TEST (Instrument, CurrentGroupLookups)
{
    MInstrument engine;
    engine.createGroup ("B");
    engine.createGroup ("C");
    engine.setCurrentGroupIndex (1);
    EXPECT_EQ (engine.getCurrentGroup()->name, "B");
    EXPECT_EQ (engine.getCurrentGroupIndex(), 1);
    engine.setCurrentGroupIndex (3);
    EXPECT_EQ (engine.getCurrentGroup(), nullptr);
    EXPECT_EQ (engine.getCurrentGroupIndex(), -1);
    EXPECT_EQ (engine.getGroup (-1), nullptr);
    EXPECT_EQ (engine.getGroup (3), nullptr);
}

// clearInstrument removes groups, the active list and the image, but keeps name, vendor, layout,
// settings and the 32-voice pool.
TEST (Instrument, ClearingKeepsIdentityLayoutAndSettings)
{
    MInstrument engine;
    engine.name = "Piano";
    engine.vendor = "Someone";
    engine.layoutXml = "<player/>";
    engine.image = { 1, 2, 3 };
    engine.settings.gainDb = -3.0f;
    qtx::test::addRampZone (engine, *engine.getGroup (0), {});
    engine.clearInstrument();
    EXPECT_EQ (engine.getGroupCount(), 0);
    EXPECT_EQ (engine.getCurrentGroup(), nullptr);
    EXPECT_EQ (engine.getCurrentGroupIndex(), -1);
    EXPECT_TRUE (engine.getActiveGroups().empty());
    EXPECT_TRUE (engine.image.empty());
    EXPECT_EQ (engine.name, "Piano");
    EXPECT_EQ (engine.vendor, "Someone");
    EXPECT_EQ (engine.layoutXml, "<player/>");
    EXPECT_EQ (engine.settings.gainDb, -3.0f);
    EXPECT_EQ (engine.getVoiceCount(), 32);
}

// The identity is a snapshot. Writing name or image does not change it until clearInstrument
// publishes a new one, and a snapshot already taken keeps its values.
TEST (Instrument, IdentityIsPublishedAtConstructionAndAfterEveryClear)
{
    MInstrument engine;
    const auto first = engine.getIdentity();
    ASSERT_NE (first, nullptr);
    EXPECT_EQ (first->name, "Untitled");
    EXPECT_EQ (first->vendor, "Quillfern");
    EXPECT_EQ (first->layoutXml, defaultPlayerLayout);
    EXPECT_TRUE (first->image.empty());
    EXPECT_EQ (first->groupNames, std::vector<std::string> { "Default Group" });

    engine.name = "Piano";
    engine.image = { 1, 2 };
    EXPECT_EQ (engine.getIdentity()->name, "Untitled");   // written, not yet published
    engine.clearInstrument();
    const auto cleared = engine.getIdentity();
    EXPECT_EQ (cleared->name, "Piano");
    EXPECT_TRUE (cleared->image.empty());
    EXPECT_TRUE (cleared->groupNames.empty());
    // A copy once taken never changes.
    EXPECT_EQ (first->name, "Untitled");
    EXPECT_EQ (first->groupNames.size(), 1u);
}

// Pending fields take effect only through applyPendingSettings followed by buildVoicePool. With
// pendingDiskStreaming = 0 none of the eight voices is an MDSVoice.
TEST (Instrument, PendingPoolFieldsShapeThePool)
{
    MInstrument engine;
    engine.settings.pendingDiskStreaming = 0;
    engine.settings.pendingVoiceCount = 8;
    engine.applyPendingSettings();
    engine.buildVoicePool();
    ASSERT_EQ (engine.getVoiceCount(), 8);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ (dynamic_cast<MDSVoice*> (engine.getVoice (i)), nullptr);
}

// applyPendingSettings clamps voices to at least 1 and at most kMaxVoiceCount, and frames between
// kMinStreamBufferFrames and kMaxStreamBufferFrames. Each rebuilt voice then reports the bounded
// frames through getHalfFrames.
TEST (Instrument, PoolFieldsFromOutsideAreBounded)
{
    struct Case { int voices, frames, wantVoices, wantFrames; };
    const Case cases[] = {
        { 0, 0, 1, MInstrument::kMinStreamBufferFrames },
        { -5, -44100, 1, MInstrument::kMinStreamBufferFrames },
        { INT_MAX, INT_MAX, MInstrument::kMaxVoiceCount, MInstrument::kMaxStreamBufferFrames },
        { 7, 3000, 7, 3000 },
    };
    MInstrument engine;
    for (const auto& c : cases)
    {
        engine.settings.pendingVoiceCount = c.voices;
        engine.settings.pendingStreamBufferFrames = c.frames;
        engine.applyPendingSettings();
        engine.buildVoicePool();
        EXPECT_EQ (engine.settings.voiceCount, c.wantVoices);
        EXPECT_EQ (engine.getVoiceCount(), c.wantVoices);
        EXPECT_EQ (engine.settings.streamBufferFrames, c.wantFrames);
        EXPECT_EQ (static_cast<MDSVoice*> (engine.getVoice (0))->getHalfFrames(), c.wantFrames);
    }
    // Written straight into the settings (a host state) they are bounded too.
    engine.settings.voiceCount = -1;
    // buildVoicePool bounds settings.voiceCount itself, so -1 gives a single voice.
    engine.buildVoicePool();
    EXPECT_EQ (engine.getVoiceCount(), 1);
}

// releaseVoices only queues a request; it takes effect during the next render. (true, false)
// releases only the sustained voice 1, normally. (false, true) then fast-releases the still
// playing voices 0 and 2.
TEST (Instrument, ReleaseVoicesCanKeepTheUnsustainedOnes)
{
    MInstrument engine;
    qtx::test::shapePool (engine, { false, false, 44100, 4 });
    MZone* zone = qtx::test::addRampZone (engine, *engine.getGroup (0), {});
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE (engine.getVoice (i)->start (zone, static_cast<uint8_t> (60 + i), 100, 0));
    engine.getVoice (1)->setSustained (true);
    qtx::test::Outputs out;
    // A request: the audio thread releases at the start of its next block.
    engine.releaseVoices (true, false);
    EXPECT_FALSE (engine.getVoice (1)->isReleasing());
    out.render (engine, 1);
    EXPECT_FALSE (engine.getVoice (0)->isReleasing());
    EXPECT_TRUE (engine.getVoice (1)->isReleasing());
    EXPECT_FALSE (engine.getVoice (1)->isFastReleasing());
    EXPECT_FALSE (engine.getVoice (2)->isReleasing());
    engine.releaseVoices (false, true);
    out.render (engine, 1);
    EXPECT_TRUE (engine.getVoice (0)->isFastReleasing());
    EXPECT_TRUE (engine.getVoice (2)->isFastReleasing());
    EXPECT_FALSE (engine.getVoice (3)->isReleasing());   // inactive voices stay as they are
}

// Each updateMasterParameters call notifies the delegate once. -6 dB becomes 10^(-6/20), about
// 0.5011872, and pan 0.5 gives left 0.5 and right 1.0. -130 dB is about 3.2e-7, below 1e-6, so it
// snaps to 0.
TEST (Instrument, UpdatingMasterParametersTellsTheDelegate)
{
    MInstrument engine;
    qtx::test::CountingDelegate delegate;
    engine.setDelegate (&delegate);
    engine.settings.gainDb = -6.0f;
    engine.settings.pan = 0.5f;
    engine.updateMasterParameters();
    EXPECT_EQ (delegate.parameterChanges, 1);
    EXPECT_FLOAT_EQ (engine.getMasterGainTarget(), 0.5011872f);
    EXPECT_EQ (engine.getPanGainLeft(), 0.5f);
    EXPECT_EQ (engine.getPanGainRight(), 1.0f);
    engine.settings.gainDb = -130.0f;
    engine.settings.pan = NAN;
    engine.updateMasterParameters();
    EXPECT_EQ (engine.getMasterGainTarget(), 0.0f);   // below 1e-6
    EXPECT_EQ (engine.getPanGainLeft(), 0.5f);        // a pan that is no number changes nothing
}
