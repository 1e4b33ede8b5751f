/*
 * Exercises MInstrument::loadInstrumentFile against instrument files that InstrumentWriter builds
 * in a temporary folder, then checks what ends up in the engine's groups, zones, identity snapshot
 * and voice pool. Recorder is installed as the engine's delegate. It logs every progress report
 * and locate request, and answers from scripted fields so a test can cancel, abandon or redirect a
 * load. The helpers either write sample waves next to the instrument or embed them, and
 * variantInstrument builds one two-group instrument in several file shapes. Tests that attach a
 * Recorder detach it with setDelegate(nullptr) while it is still alive.
 */
#include "engine/MGroup.h"
#include "engine/MInstrument.h"
#include "engine/io/InstrumentFile.h"
#include "engine/io/InstrumentFileReader.h"
#include "engine/io/MSoundFile.h"
#include "engine/voice/MZone.h"
#include "tests/support/InstrumentWriter.h"
#include "tests/support/OpenFileCount.h"
#include "tests/support/TempFolder.h"
#include "tests/support/WaveWriter.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <filesystem>
#include <memory>

using namespace qtx::test;

namespace
{
/** Records what the loader asks and answers from a script. */
class Recorder : public QTXDelegate
{
public:
    // One reportProgress call as received: the fraction plus the group and sample names the loader
    // passed in.
    struct Progress
    {
        float fraction;
        std::string group;
        std::string sample;
    };

    // Every progress call, in arrival order. Its size after each push is the 1-based call number
    // that reportProgress compares with cancelAt.
    std::vector<Progress> progress;
    // Each sample path the loader asked to locate, in order. Its size before a push is the index
    // into answers for that request.
    std::vector<std::string> locateRequests;
    /** Answers to successive locate requests; empty once used up. */
    std::vector<std::string> answers;
    /** 1-based progress call that cancels; 0: never. */
    int cancelAt = 0;
    /** Fill the whole answer buffer, NUL included nowhere. */
    bool floodAnswer = false;
    /** 1-based stop check from which on the load is to be abandoned; 0: never. */
    int abandonAt = 0;
    // Number of shouldAbandonLoad calls so far. Tests compare it with abandonAt to show that the
    // loader made no check after the first one that answered true.
    int stopChecks = 0;

    // Returning false asks the loader to cancel. With cancelAt = 2, the first call returns true
    // and the second returns false. cancelAt = 0 never matches, because the size is at least 1
    // after the push.
    bool reportProgress (float fraction, const std::string& group, const std::string& sample) override
    {
        progress.push_back ({ fraction, group, sample });
        return static_cast<int> (progress.size()) != cancelAt;
    }
    // Once stopChecks reaches abandonAt, every later check also answers true. abandonAt = 0 never
    // abandons.
    bool shouldAbandonLoad() override
    {
        ++stopChecks;
        return abandonAt > 0 && stopChecks >= abandonAt;
    }
    void activeGroupsChanged() override {}
    // Writes into a buffer taken to hold 512 bytes. When no scripted answer is left and
    // floodAnswer is off, the buffer is left exactly as the loader passed it.
    void locateMissingSample (const std::string& samplePath, char* answer) override
    {
        // Index taken before the push, so the nth request (counting from 0) reads answers[n].
        const size_t i = locateRequests.size();
        locateRequests.push_back (samplePath);
        // Fills all 512 bytes with 'x' and no terminator, so a test can see how the loader treats
        // an answer without an end.
        if (floodAnswer)
            std::memset (answer, 'x', 512);
        else if (i < answers.size())
            std::snprintf (answer, 512, "%s", answers[i].c_str());
    }
    void parametersChanged() override {}
};

/** Small pools so that many loads stay quick. */
void smallPool (InstrumentWriter& w, bool streaming)
{
    // Two voices and 512-frame stream buffers keep pool construction cheap. These are pending
    // fields, so they reach the engine's live settings only through the load.
    w.settings.pendingVoiceCount = 2;
    w.settings.pendingStreamBufferFrames = 512;
    w.settings.pendingDiskStreaming = streaming ? 1 : 0;
}

// External variants compare the left channel of the waves written here with rampFloat(frame, 0).
void writeRampWave (const std::string& path, uint32_t frames, int channels)
{
    WaveFormat format;
    format.channels = static_cast<uint16_t> (channels);
    ASSERT_TRUE (WaveWriter (format, frames).addSampler (60).writeTo (path));
}

// Value a 16-bit embedded sample reads back as: toStoredInt16's integer divided by 32768. For
// example, a stored 16384 reads back as 0.5.
float stored16 (float v)
{
    return static_cast<float> (toStoredInt16 (v)) / 32768.0f;
}

// One file shape. label feeds SCOPED_TRACE; the flags choose embedded versus external samples,
// 16-bit versus float samples, and whether an image is written; layout is the XML text stored in
// the file.
struct Variant
{
    const char* label;
    bool embedded;
    bool sixteenBit;
    bool image;
    const char* layout;
};

/** Two groups: "Keys" with zones a.wav, a.wav, b.wav (keys 0-40, 41-80,
    81-127), stored inactive; "Pads" with one zone b.wav, stored active. */
InstrumentWriter variantInstrument (const Variant& v, const TempFolder& folder)
{
    InstrumentWriter w;
    w.setEmbedded (v.embedded);
    w.setSixteenBitSamples (v.sixteenBit);
    smallPool (w, false);
    w.name = "Variant";
    w.vendor = "Makers";
    // Nonzero values, including one reserved byte, so the test can see that instrument settings
    // survive the load exactly.
    w.settings.instrumentColour = 0xFF102030u;
    w.settings.gainDb = -3.0f;
    w.settings.reserved192[7] = 0x5A;
    w.text = "ignored";
    w.layout = v.layout;
    w.list = { "x", "y", "z" };
    if (v.image)
        w.image = { 0x89, 'P', 'N', 'G', 0, 1, 2, 3, 4, 5 };
    if (v.embedded)
    {
        // a.wav is a 300-frame stereo ramp at 44100 and b.wav a 200-frame mono sine at 22050. The
        // frame counts match the zone records below.
        w.samples["a.wav"] = EmbeddedSample::ramp (44100, 2, 300);
        w.samples["b.wav"] = EmbeddedSample::sine (22050, 1, 441.0, 200);
    }
    else
    {
        // The external variant writes ramp waves with the same frame and channel counts beside the
        // instrument file.
        writeRampWave (folder.file ("a.wav"), 300, 2);
        writeRampWave (folder.file ("b.wav"), 200, 1);
    }

    MGroupSettings keys = makeDefaultGroupSettings();
    keys.gainDb = -6.0f;
    // Reserved group byte, checked later as keys->settings.reserved96[3].
    keys.reserved96[3] = 0x77;
    auto& g = w.addGroup ("Keys", keys);
    // Zones 0 and 1 both name a.wav, so the loader has to give them the same sample data.
    w.addZone (g, "a.wav", zoneRecord (0, 40, 36, 300));
    w.addZone (g, "a.wav", zoneRecord (41, 80, 60, 300));
    auto b = zoneRecord (81, 127, 90, 200);
    b.reserved100[0] = 0xAB;
    b.volumeDb = -1.5f;
    w.addZone (g, "b.wav", b);
    MGroupSettings pads = makeDefaultGroupSettings();
    // The only group stored with active = 1, and therefore the only one expected in
    // getActiveGroups after the load.
    pads.active = 1;
    auto& p = w.addGroup ("Pads", pads);
    w.addZone (p, "b.wav", zoneRecord (0, 127, 60, 200));
    return w;
}

// Returns nullptr when the group index is out of range. An out-of-range zone index gives whatever
// getZone returns.
MZone* zoneAt (const MInstrument& engine, int group, int zone)
{
    MGroup* g = engine.getGroup (group);
    return g != nullptr ? g->getZone (zone) : nullptr;
}

// Sums getZoneCount over groups 0 to getGroupCount() - 1, relying on getGroup being non-null in
// that range.
int zoneTotal (const MInstrument& engine)
{
    int n = 0;
    for (int g = 0; g < engine.getGroupCount(); ++g)
        n += engine.getGroup (g)->getZoneCount();
    return n;
}
} // namespace

// For each variant it writes the file, reads only the summary, then loads it fully and checks
// instrument fields, identity, groups, zones and sample frames.
TEST (InstrumentLoad, EachFileVariantSummarisesAndLoads)
{
    const Variant variants[] = {
        { "external", false, true, true, "<player width=\"10\" height=\"20\"/>" },
        { "embedded int16", true, true, true, "<player/>" },
        { "embedded float32", true, false, true, "<player/>" },
        { "empty layout", true, true, true, "" },
        { "no image", false, true, false, "<player/>" },
    };
    for (const auto& v : variants)
    {
        SCOPED_TRACE (v.label);
        TempFolder folder;
        const InstrumentWriter w = variantInstrument (v, folder);
        const auto path = folder.file ("i.qtx");
        ASSERT_TRUE (w.write (path));

        std::string text;
        // readInstrumentSummary returns the stored instrument colour and puts the instrument name
        // into text.
        EXPECT_EQ (readInstrumentSummary (path, text, false), 0xFF102030u);
        EXPECT_EQ (text, "Variant");

        MInstrument engine;
        ASSERT_TRUE (engine.loadInstrumentFile (path));
        EXPECT_EQ (engine.name, "Variant");
        EXPECT_EQ (engine.vendor, "Makers");
        // In the empty-layout variant an empty string is expected, so a stored empty layout
        // replaces the engine's default layout.
        EXPECT_EQ (engine.layoutXml, v.layout);
        EXPECT_EQ (engine.image, w.image);
        EXPECT_EQ (engine.settings.instrumentColour, 0xFF102030u);
        EXPECT_EQ (engine.settings.gainDb, -3.0f);
        EXPECT_EQ (engine.settings.reserved192[7], 0x5A);
        EXPECT_EQ (engine.settings.sixteenBitSamples, v.sixteenBit ? 1 : 0);
        // Two voices, taken from smallPool's pending field.
        EXPECT_EQ (engine.getVoiceCount(), 2);
        // Readers on other threads get the same identity as a published copy.
        const auto identity = engine.getIdentity();
        EXPECT_EQ (identity->name, "Variant");
        EXPECT_EQ (identity->vendor, "Makers");
        EXPECT_EQ (identity->layoutXml, v.layout);
        EXPECT_EQ (identity->image, w.image);
        EXPECT_EQ (identity->groupNames, (std::vector<std::string> { "Keys", "Pads" }));

        ASSERT_EQ (engine.getGroupCount(), 2);
        MGroup* keys = engine.getGroup (0);
        EXPECT_EQ (keys->name, "Keys");
        EXPECT_EQ (keys->settings.gainDb, -6.0f);
        EXPECT_EQ (keys->settings.reserved96[3], 0x77);
        ASSERT_EQ (keys->getZoneCount(), 3);
        EXPECT_EQ (engine.getGroup (1)->getZoneCount(), 1);
        // Only the stored active group plays; the first group is current.
        EXPECT_EQ (engine.getActiveGroups(), std::vector<MGroup*> { engine.getGroup (1) });
        EXPECT_EQ (engine.getCurrentGroupIndex(), 0);

        const MZone* z0 = zoneAt (engine, 0, 0);
        const MZone* z1 = zoneAt (engine, 0, 1);
        const MZone* z2 = zoneAt (engine, 0, 2);
        EXPECT_EQ (z1->settings.keyLow, 41);
        EXPECT_EQ (z1->settings.rootKey, 60);
        EXPECT_EQ (z2->settings.reserved100[0], 0xAB);
        EXPECT_EQ (z2->settings.volumeDb, -1.5f);
        // A 200-frame record gives endFrame 199, the index of the last frame.
        EXPECT_EQ (z2->settings.endFrame, 199u);
        // a.wav was written with two channels, b.wav with one.
        EXPECT_FALSE (z0->isMono());
        EXPECT_TRUE (z2->isMono());

        // Zones 0 and 1 play the same sample; zone 2 its own.
        for (int64_t frame : { 0, 1, 77, 299 })
        {
            float l0, r0, l1, r1;
            z0->getFrame (frame, l0, r0);
            z1->getFrame (frame, l1, r1);
            EXPECT_EQ (l0, l1);
            EXPECT_EQ (r0, r1);
            // The embedded ramp repeats every 256 frames as (frame % 256) / 256, and passes
            // through stored16 in 16-bit files. For example, frame 299 gives 43/256. External
            // waves follow rampFloat(frame, 0).
            const float expectedLeft = v.embedded ? (v.sixteenBit ? stored16 (static_cast<float> (frame % 256) / 256.0f)
                                                                  : static_cast<float> (frame % 256) / 256.0f)
                                                  : rampFloat (static_cast<uint64_t> (frame), 0);
            EXPECT_EQ (l0, expectedLeft) << frame;
        }
        if (v.embedded)
        {
            // b.wav's sine values as written: compared directly for float files and through
            // stored16 for 16-bit ones.
            const auto& b = w.samples.at ("b.wav").values;
            float l, r;
            z2->getFrame (5, l, r);
            EXPECT_EQ (l, v.sixteenBit ? stored16 (b[5]) : b[5]);
            // The zone reports b.wav's own 22050 rate, not a.wav's 44100.
            EXPECT_EQ (z2->getSampleRate(), 22050);
        }
    }
}

TEST (InstrumentLoad, SharedSampleNamesPlayTheFirstBlock)
{
    TempFolder folder;
    InstrumentWriter w;
    w.setEmbedded (true);
    // Streaming is on, so only part of each sample is preloaded, and frame 300 below must lie
    // inside that preload.
    smallPool (w, true);
    w.samples["a.wav"] = EmbeddedSample::ramp (44100, 1, 1000);
    w.samples["b.wav"] = EmbeddedSample::sine (44100, 1, 1000.0, 1000);
    auto& g = w.addGroup ("G");
    for (const char* n : { "a.wav", "a.wav", "b.wav" })
        w.addZone (g, n, zoneRecord (0, 127, 60, 1000));
    // A block placed after the second zone's name would be read as its
    // record: the loader must take the first block and the record at once.
    const auto bytes = w.build();
    // The second zone naming a.wav has no block of its own (npos), so its audio can come only from
    // the first zone's block.
    ASSERT_EQ (bytes.offsets.groups[0].zones[1].block, std::string::npos);
    ASSERT_TRUE (bytes.save (folder.file ("s.qtx")));

    MInstrument engine;
    ASSERT_TRUE (engine.loadInstrumentFile (folder.file ("s.qtx")));
    ASSERT_EQ (zoneTotal (engine), 3);
    const MZone* z1 = zoneAt (engine, 0, 1);
    const MZone* z2 = zoneAt (engine, 0, 2);
    float l, r;
    z1->getFrame (300, l, r); // streaming: the preload holds the first 512 frames
    // Frame 300 wraps to 44/256 on the ramp.
    EXPECT_EQ (l, stored16 (static_cast<float> (300 % 256) / 256.0f));
    z2->getFrame (3, l, r);
    EXPECT_EQ (l, stored16 (w.samples.at ("b.wav").values[3]));
    // 1000 frames give endFrame 999.
    EXPECT_EQ (z1->settings.endFrame, 999u);
}

// Each case changes only the magic or the version. A refused header leaves the engine with no
// groups and no current group, and without the file's name.
TEST (InstrumentLoad, RefusedHeadersLeaveTheEngineCleared)
{
    // Version 199 and a negative version are refused here, while 200 loads (see
    // VersionTwoHundredAndLaterLoad).
    struct Case { const char* label; std::string magic; int32_t version; };
    const Case cases[] = {
        { "QTX then NUL", std::string ("QTX\0", 4), 200 },
        { "QTX then letter", "QTXa", 200 },
        { "two bytes match", "QTab", 200 },
        { "lower case", "qtx ", 200 },
        { "version 199", "QTX ", 199 },
        { "negative version", "QTX ", -200 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        TempFolder folder;
        InstrumentWriter w;
        w.magic = c.magic;
        w.version = c.version;
        w.name = "Refused";
        w.addGroup ("G");
        ASSERT_TRUE (w.write (folder.file ("r.qtx")));

        MInstrument engine;
        // A new engine holds its default group, so zero groups after the call shows that the
        // refused load cleared it.
        ASSERT_EQ (engine.getGroupCount(), 1);
        EXPECT_FALSE (engine.loadInstrumentFile (folder.file ("r.qtx")));
        EXPECT_EQ (engine.getGroupCount(), 0);
        EXPECT_EQ (engine.getCurrentGroup(), nullptr);
        EXPECT_NE (engine.name, "Refused");
    }
}

// Unlike a refused header, a file that does not open leaves the default group and the name
// "Untitled" in place.
TEST (InstrumentLoad, FileThatDoesNotOpenKeepsTheInstrument)
{
    TempFolder folder;
    MInstrument engine;
    EXPECT_FALSE (engine.loadInstrumentFile (folder.file ("absent.qtx")));
    EXPECT_EQ (engine.getGroupCount(), 1);
    EXPECT_EQ (engine.name, "Untitled");
}

TEST (InstrumentLoad, VersionTwoHundredAndLaterLoad)
{
    // 200, 201 and 100000 all load, so these cases show no upper bound on the version.
    for (const int32_t version : { 200, 201, 100000 })
    {
        TempFolder folder;
        InstrumentWriter w;
        w.version = version;
        smallPool (w, false);
        w.addGroup ("Only");
        ASSERT_TRUE (w.write (folder.file ("v.qtx")));
        MInstrument engine;
        EXPECT_TRUE (engine.loadInstrumentFile (folder.file ("v.qtx"))) << version;
        EXPECT_EQ (engine.getGroupCount(), 1);
    }
}

// Saves every prefix of a full file, from 0 bytes to the whole, and loads each one into the same
// engine. The load succeeds from 5 bytes on, and the groups and zones found must match what lies
// before the cut.
TEST (InstrumentLoad, TruncationAtEveryByteLoadsWhatPrecedesTheCut)
{
    for (const bool embedded : { true, false })
    {
        SCOPED_TRACE (embedded ? "embedded" : "external");
        TempFolder folder;
        InstrumentWriter w;
        w.setEmbedded (embedded);
        smallPool (w, false);
        w.layout = "<player/>";
        w.image = { 1, 2, 3 };
        w.list = { "l" };
        if (embedded)
        {
            w.samples["a"] = EmbeddedSample::ramp (44100, 1, 8);
            w.samples["b"] = EmbeddedSample::ramp (44100, 2, 5);
        }
        else
        {
            writeRampWave (folder.file ("a"), 8, 1);
            writeRampWave (folder.file ("b"), 5, 2);
        }
        // Zones of one key and velocity keep the thousands of loads quick.
        auto narrow = [] (int key, uint64_t frames) {
            MZoneSettings z = zoneRecord (key, key, 60, frames);
            z.velocityLow = z.velocityHigh = 100;
            return z;
        };
        auto& g1 = w.addGroup ("G1");
        w.addZone (g1, "a", narrow (60, 8));
        w.addZone (g1, "a", narrow (61, 8));
        auto& g2 = w.addGroup ("G2");
        w.addZone (g2, "b", narrow (62, 5));
        // offsets records where each field starts in data, so the expected counts can be derived
        // from the cut position.
        const InstrumentBytes full = w.build();
        const auto& at = full.offsets;

        MInstrument engine;
        const auto path = folder.file ("cut.qtx");
        ASSERT_TRUE (full.save (path));
        ASSERT_TRUE (engine.loadInstrumentFile (path)); // small pool from here on
        for (size_t cut = 0; cut <= full.data.size(); ++cut)
        {
            SCOPED_TRACE (cut);
            ASSERT_TRUE (full.truncated (cut).save (path));
            const bool loaded = engine.loadInstrumentFile (path);
            // The version's low byte alone already reads as 200.
            ASSERT_EQ (loaded, cut >= 5);

            int groupsBefore = 0;
            int zonesComplete = 0;
            int zonesStarted = 0;
            for (const auto& g : at.groups)
            {
                // A group counts once the group-count field has begun and the group's name starts
                // before the cut, so a group with a partly read name still counts.
                if (cut > at.groupCount && g.name < cut)
                    ++groupsBefore;
                for (const auto& z : g.zones)
                {
                    // A zone whose whole MZoneSettings record precedes the cut must load. One
                    // whose name merely began may or may not, so zoneTotal is bracketed between
                    // the two counts.
                    zonesComplete += z.record + sizeof (MZoneSettings) <= cut ? 1 : 0;
                    zonesStarted += z.name < cut ? 1 : 0;
                }
            }
            // A failed load (cut < 5) leaves zero groups, the same cleared state as a refused
            // header.
            EXPECT_EQ (engine.getGroupCount(), loaded ? groupsBefore : 0);
            EXPECT_GE (zoneTotal (engine), zonesComplete);
            EXPECT_LE (zoneTotal (engine), zonesStarted);
        }
    }
}

// Each case overwrites one count, length or block field of a good file with an extreme value. The
// load must still succeed, read only what the file holds, and give the listed group and zone
// totals.
TEST (InstrumentLoad, BogusCountsAndLengthsStopAtTheEndOfTheFile)
{
    TempFolder folder;
    InstrumentWriter w;
    w.setEmbedded (true);
    smallPool (w, false);
    w.samples["a"] = EmbeddedSample::ramp (44100, 1, 64);
    w.samples["b"] = EmbeddedSample::ramp (44100, 1, 32);
    auto& g1 = w.addGroup ("G1");
    w.addZone (g1, "a", zoneRecord (0, 60, 60, 64));
    w.addZone (g1, "b", zoneRecord (61, 127, 60, 32));
    auto& g2 = w.addGroup ("G2");
    w.addZone (g2, "a", zoneRecord (0, 127, 60, 64));
    const InstrumentBytes good = w.build();
    const auto& at = good.offsets;
    // Start of the first zone's sample block. The cases write the channel count as 32 bits at +8
    // and the frame count as 64 bits at +16.
    const size_t firstBlock = at.groups[0].zones[0].block;

    struct Case
    {
        const char* label;
        size_t offset;
        int64_t value;
        bool wide;
        int groups; // -1: not checked
        int zones;  // -1: not checked
    };
    // A huge group count or last zone count gives only what is present. A huge first zone count
    // leaves one group. A huge image or list length, or a negative group count, leaves no groups.
    // A negative image length still loads everything. A bad frame or channel count in the first
    // block leaves one group and no zones. For 65 frames where 64 were written, only success and
    // the image bound are checked.
    const Case cases[] = {
        { "group count", at.groupCount, INT32_MAX, false, 2, 3 },
        { "zone count of the last group", at.groups[1].zoneCount, INT32_MAX, false, 2, 3 },
        { "zone count of the first group", at.groups[0].zoneCount, INT32_MAX, false, 1, -1 },
        { "negative group count", at.groupCount, -1, false, 0, 0 },
        { "image length", at.imageLength, INT32_MAX, false, 0, 0 },
        { "negative image length", at.imageLength, -5, false, 2, 3 },
        { "list count", at.listCount, INT32_MAX, false, 0, 0 },
        { "block frames", firstBlock + 16, int64_t (1) << 40, true, 1, 0 },
        { "negative block frames", firstBlock + 16, -1, true, 1, 0 },
        { "block without channels", firstBlock + 8, 0, false, 1, 0 },
        { "negative block channels", firstBlock + 8, -2, false, 1, 0 },
        { "block frames one too many", firstBlock + 16, 65, true, -1, -1 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        // Copied fresh each time, so every case differs from the good file in one field only.
        InstrumentBytes bytes = good;
        if (c.wide)
            bytes.putInt64 (c.offset, c.value);
        else
            bytes.putInt32 (c.offset, static_cast<int32_t> (c.value));
        const auto path = folder.file ("bogus.qtx");
        ASSERT_TRUE (bytes.save (path));
        MInstrument engine;
        EXPECT_TRUE (engine.loadInstrumentFile (path));
        if (c.groups >= 0)
        {
            EXPECT_EQ (engine.getGroupCount(), c.groups);
        }
        if (c.zones >= 0)
        {
            EXPECT_EQ (zoneTotal (engine), c.zones);
        }
        // Whatever the length field says, the image can never be longer than the file it was read
        // from.
        EXPECT_LE (engine.image.size(), bytes.data.size());
    }
}

// Pool fields read from the file are clamped. A voice count of 0, negative or INT32_MAX becomes
// kMinVoiceCount or kMaxVoiceCount, and frame counts become kMinStreamBufferFrames or
// kMaxStreamBufferFrames. In-range values such as 8 and 44100 pass unchanged.
TEST (InstrumentLoad, VoicePoolFieldsFromTheFileAreBounded)
{
    struct Case { int32_t voices; int32_t frames; int32_t streaming; int voicesAfter; int framesAfter; };
    const Case cases[] = {
        { 0, 4096, 1, MInstrument::kMinVoiceCount, 4096 },
        { -7, 4096, 0, MInstrument::kMinVoiceCount, 4096 },
        { INT32_MAX, 256, 1, MInstrument::kMaxVoiceCount, 256 },
        { 1, 0, 1, 1, MInstrument::kMinStreamBufferFrames },
        { 1, -44100, 1, 1, MInstrument::kMinStreamBufferFrames },
        { 1, INT32_MAX, 1, 1, MInstrument::kMaxStreamBufferFrames },
        { 8, 44100, 0, 8, 44100 },
    };
    TempFolder folder;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.voices << " voices, " << c.frames << " frames");
        InstrumentWriter w;
        w.settings.pendingVoiceCount = c.voices;
        w.settings.pendingStreamBufferFrames = c.frames;
        w.settings.pendingDiskStreaming = c.streaming;
        w.addGroup ("G");
        ASSERT_TRUE (w.write (folder.file ("p.qtx")));
        MInstrument engine;
        ASSERT_TRUE (engine.loadInstrumentFile (folder.file ("p.qtx")));
        EXPECT_EQ (engine.settings.voiceCount, c.voicesAfter);
        EXPECT_EQ (engine.getVoiceCount(), c.voicesAfter);
        EXPECT_EQ (engine.settings.streamBufferFrames, c.framesAfter);
    }
}

// Five zones name absent files, and the Recorder's answers decide which of them load. An answer
// that is empty, does not open or has no terminator is a failure. After three failures the loader
// stops asking and drops the rest. For example, "", found, "", found, "" fail at requests 1, 3 and
// 5, giving five requests and two zones.
TEST (InstrumentLoad, MissingSamplesAskAtMostThreeFailedTimes)
{
    TempFolder folder;
    writeRampWave (folder.file ("found.wav"), 100, 1);
    const std::string found = folder.file ("found.wav");
    const std::string absent = folder.file ("nowhere.wav");

    struct Case
    {
        const char* label;
        std::vector<std::string> answers;
        bool flood;
        size_t requests;
        int zones;
    };
    const Case cases[] = {
        { "always empty", {}, false, 3, 0 },
        { "answers that open do not count", { "", found, "", found, "" }, false, 5, 2 },
        { "answers that do not open count", { absent, absent, absent }, false, 3, 0 },
        { "first answers open", { found, found, found, found, found }, false, 5, 5 },
        { "answer without NUL", {}, true, 3, 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        InstrumentWriter w;
        smallPool (w, false);
        auto& g = w.addGroup ("G");
        for (int i = 0; i < 5; ++i)
            w.addZone (g, "missing" + std::to_string (i) + ".wav", zoneRecord (i, i, 60, 100));
        ASSERT_TRUE (w.write (folder.file ("m.qtx")));

        MInstrument engine;
        Recorder recorder;
        recorder.answers = c.answers;
        recorder.floodAnswer = c.flood;
        engine.setDelegate (&recorder);
        ASSERT_TRUE (engine.loadInstrumentFile (folder.file ("m.qtx")));
        EXPECT_EQ (recorder.locateRequests.size(), c.requests);
        EXPECT_EQ (zoneTotal (engine), c.zones);
        if (! recorder.locateRequests.empty())
        {
            // The request carries the stored name resolved against the instrument file by
            // resolveSamplePath, not the bare name.
            EXPECT_EQ (recorder.locateRequests[0], resolveSamplePath ("missing0.wav", folder.file ("m.qtx")));
        }
        // Records of dropped zones are consumed: every loaded zone has its own.
        for (int z = 0; z < zoneTotal (engine); ++z)
            EXPECT_EQ (zoneAt (engine, 0, z)->settings.keyLow, zoneAt (engine, 0, z)->settings.keyHigh);
        engine.setDelegate (nullptr);
    }
}

// With no delegate, a missing sample drops its zone without asking, and the next zone still loads
// with its own record (keyLow 11).
TEST (InstrumentLoad, WithoutDelegateMissingSamplesAreDropped)
{
    TempFolder folder;
    writeRampWave (folder.file ("here.wav"), 100, 1);
    InstrumentWriter w;
    smallPool (w, false);
    auto& g = w.addGroup ("G");
    w.addZone (g, "gone.wav", zoneRecord (0, 10, 60, 100));
    w.addZone (g, "here.wav", zoneRecord (11, 20, 60, 100));
    ASSERT_TRUE (w.write (folder.file ("d.qtx")));
    MInstrument engine;
    ASSERT_TRUE (engine.loadInstrumentFile (folder.file ("d.qtx")));
    ASSERT_EQ (zoneTotal (engine), 1);
    EXPECT_EQ (zoneAt (engine, 0, 0)->settings.keyLow, 11);
}

// One progress call per zone, before that zone is read. The fraction is the zone's index divided
// by the total, so four zones give 0, 0.25, 0.5 and 0.75. The sample name arrives as stored, with
// "./s.wav" unchanged.
TEST (InstrumentLoad, ProgressNamesGroupAndStoredSampleName)
{
    TempFolder folder;
    writeRampWave (folder.file ("s.wav"), 50, 1);
    InstrumentWriter w;
    smallPool (w, false);
    for (const char* group : { "One", "Two" })
    {
        auto& g = w.addGroup (group);
        w.addZone (g, "s.wav", zoneRecord (0, 60, 60, 50));
        w.addZone (g, "./s.wav", zoneRecord (61, 127, 60, 50));
    }
    ASSERT_TRUE (w.write (folder.file ("p.qtx")));
    MInstrument engine;
    Recorder recorder;
    engine.setDelegate (&recorder);
    ASSERT_TRUE (engine.loadInstrumentFile (folder.file ("p.qtx")));
    ASSERT_EQ (recorder.progress.size(), 4u);
    const float fractions[] = { 0.0f, 0.25f, 0.5f, 0.75f };
    for (size_t i = 0; i < 4; ++i)
    {
        EXPECT_FLOAT_EQ (recorder.progress[i].fraction, fractions[i]);
        EXPECT_EQ (recorder.progress[i].group, i < 2 ? "One" : "Two");
        EXPECT_EQ (recorder.progress[i].sample, i % 2 == 0 ? "s.wav" : "./s.wav");
    }
    engine.setDelegate (nullptr);
}

// Six zones in two groups of three, cancelled at progress call k. The load returns false and keeps
// k - 1 zones, because progress is reported before each zone is read. For k <= 3 only group One
// exists. From k = 4 group Two is kept too, even with no zones.
TEST (InstrumentLoad, CancelAtEachCallKeepsWhatWasReadBefore)
{
    for (const bool embedded : { false, true })
        for (int k = 1; k <= 6; ++k)
        {
            SCOPED_TRACE (testing::Message() << (embedded ? "embedded" : "external") << " cancel at " << k);
            TempFolder folder;
            InstrumentWriter w;
            w.setEmbedded (embedded);
            smallPool (w, true);
            if (embedded)
                w.samples["s.wav"] = EmbeddedSample::ramp (44100, 1, 600);
            else
                writeRampWave (folder.file ("s.wav"), 600, 1);
            for (const char* group : { "One", "Two" })
            {
                auto& g = w.addGroup (group);
                for (int z = 0; z < 3; ++z)
                    w.addZone (g, "s.wav", zoneRecord (z * 10, z * 10 + 9, 60, 600));
            }
            ASSERT_TRUE (w.write (folder.file ("c.qtx")));

            MInstrument engine;
            Recorder recorder;
            recorder.cancelAt = k;
            engine.setDelegate (&recorder);
            // Baseline of open descriptors, taken before the load opens anything.
            const int descriptors = qtx::test::countOpenFiles();
            EXPECT_FALSE (engine.loadInstrumentFile (folder.file ("c.qtx")));
            EXPECT_EQ (static_cast<int> (recorder.progress.size()), k);
            EXPECT_EQ (engine.getGroupCount(), k <= 3 ? 1 : 2);
            EXPECT_EQ (zoneTotal (engine), k - 1);
            // A cancelled load publishes what it read too.
            EXPECT_EQ (engine.getIdentity()->groupNames.size(), static_cast<size_t> (engine.getGroupCount()));

            // The zones that stayed still read their samples.
            for (int g = 0; g < engine.getGroupCount(); ++g)
                for (int z = 0; z < engine.getGroup (g)->getZoneCount(); ++z)
                {
                    // Each kept zone's reader can be reopened, sought to frame 10 and asked for 20
                    // 16-bit frames out of 600.
                    MSoundFile* reader = zoneAt (engine, g, z)->getReader();
                    reader->reopen();
                    reader->seekFrame (10);
                    int16_t values[20];
                    EXPECT_EQ (reader->readFrames16 (values, 20), 20u);
                    reader->close();
                }

            // The file of an embedded instrument stays open while zones use it,
            // and closes with them.
            EXPECT_EQ (qtx::test::countOpenFiles(), descriptors + (embedded && k > 1 ? 1 : 0));
            // Dropping the zones releases the shared file, bringing the count back to the
            // baseline.
            engine.clearInstrument();
            EXPECT_EQ (qtx::test::countOpenFiles(), descriptors);
            engine.setDelegate (nullptr);
        }
}

// A large picture or layout is read in chunks; once the owner asks to
// abandon the load (as a closing plug-in does) the read in progress stops at
// the next chunk, and nothing after it is read.
TEST (InstrumentLoad, AReadInProgressStopsOnceTheLoadIsAbandoned)
{
    // Four chunks, so reading the picture or layout spans several stop checks.
    constexpr size_t bytes = 4 * kReadChunkBytes;
    for (const bool inPicture : { false, true })
        for (const int abandonAt : { 0, 3 })
        {
            SCOPED_TRACE (testing::Message() << (inPicture ? "picture" : "layout") << ", abandon at " << abandonAt);
            TempFolder folder;
            InstrumentWriter w;
            w.setEmbedded (true);
            smallPool (w, false);
            if (inPicture)
                w.image.assign (bytes, 0x5a);
            else
                w.layout = "<player>" + std::string (bytes, ' ') + "</player>";
            w.samples["s.wav"] = EmbeddedSample::ramp (44100, 1, 600);
            w.addZone (w.addGroup ("One"), "s.wav", zoneRecord (0, 127, 60, 600));
            ASSERT_TRUE (w.write (folder.file ("big.qtx")));

            MInstrument engine;
            Recorder recorder;
            // The third shouldAbandonLoad call answers true.
            recorder.abandonAt = abandonAt;
            engine.setDelegate (&recorder);
            const bool loaded = engine.loadInstrumentFile (folder.file ("big.qtx"));
            engine.setDelegate (nullptr);
            if (abandonAt == 0)
            {
                // Read whole, byte for byte.
                EXPECT_TRUE (loaded);
                EXPECT_EQ (engine.getGroupCount(), 1);
                if (inPicture)
                    EXPECT_EQ (engine.image, w.image);
                else
                    EXPECT_EQ (engine.layoutXml, w.layout);
                continue;
            }
            EXPECT_FALSE (loaded);
            // Equality shows that no stop check followed the one that answered true.
            EXPECT_EQ (recorder.stopChecks, abandonAt);
            EXPECT_EQ (engine.getGroupCount(), 0);
            // Only part of the large field was read before the load stopped.
            EXPECT_LT (inPicture ? engine.image.size() : engine.layoutXml.size(), bytes);
        }
}

// Twenty loads into one engine. Each load lets go of the previous file, so exactly one extra
// descriptor stays open, held by the current zones.
TEST (InstrumentLoad, RepeatedLoadsOfAnEmbeddedInstrumentDoNotLeakFiles)
{
    TempFolder folder;
    InstrumentWriter w;
    w.setEmbedded (true);
    smallPool (w, true);
    w.samples["s"] = EmbeddedSample::ramp (44100, 1, 100);
    auto& g = w.addGroup ("G");
    w.addZone (g, "s", zoneRecord (0, 127, 60, 100));
    ASSERT_TRUE (w.write (folder.file ("e.qtx")));

    MInstrument engine;
    const int descriptors = qtx::test::countOpenFiles();
    for (int i = 0; i < 20; ++i)
        ASSERT_TRUE (engine.loadInstrumentFile (folder.file ("e.qtx")));
    EXPECT_EQ (qtx::test::countOpenFiles(), descriptors + 1);
    engine.clearInstrument();
    EXPECT_EQ (qtx::test::countOpenFiles(), descriptors);
}

// After a load, only groups stored with active exactly 1 are active. If none is, the first group
// is activated, as { 0, 0, 0 } shows. The current index is 0, or -1 when the file holds no groups.
TEST (InstrumentLoad, GroupActivationAfterLoad)
{
    struct Case { std::vector<int> storedActive; std::vector<int> expectedActive; };
    const Case cases[] = {
        { { 0, 0, 0 }, { 0 } },
        { { 0, 1, 1 }, { 1, 2 } },
        { { 2, 0, 1 }, { 2 } }, // only the value 1 activates
        { {}, {} },
    };
    TempFolder folder;
    for (const auto& c : cases)
    {
        InstrumentWriter w;
        smallPool (w, false);
        for (size_t i = 0; i < c.storedActive.size(); ++i)
            w.addGroup ("G" + std::to_string (i)).settings.active = c.storedActive[i];
        ASSERT_TRUE (w.write (folder.file ("a.qtx")));
        MInstrument engine;
        ASSERT_TRUE (engine.loadInstrumentFile (folder.file ("a.qtx")));
        std::vector<MGroup*> expected;
        for (int i : c.expectedActive)
            expected.push_back (engine.getGroup (i));
        EXPECT_EQ (engine.getActiveGroups(), expected);
        EXPECT_EQ (engine.getCurrentGroupIndex(), c.storedActive.empty() ? -1 : 0);
    }
}
