// Reading an instrument file into the engine.

#include "engine/MGroup.h"
#include "engine/MInstrument.h"
#include "engine/io/InstrumentFile.h"
#include "engine/io/InstrumentFileReader.h"
#include "engine/io/MSoundFile.h"
#include "engine/voice/MZone.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <unordered_map>

namespace
{
using namespace qtx::instrumentfile;

/** Bytes of sample data that a block with this header occupies in the file,
    or -1 when the header cannot describe a block of this file: no channel,
    a negative length, or more data than the file has left after it. */
int64_t blockDataBytes (const MEmbeddedSampleHeader& header, int width, int64_t bytesLeftAfterHeader)
{
    if (header.channels < 1 || header.frames < 0)
        return -1;
    const int64_t frameBytes = static_cast<int64_t> (header.channels) * width;
    if (header.frames > bytesLeftAfterHeader / frameBytes)
        return -1;
    return header.frames * frameBytes;
}

constexpr int kMaxFailedLocates = 3;
constexpr size_t kAnswerBytes = 512;
} // namespace

bool MInstrument::loadInstrumentFile (const std::string& path)
{
    std::FILE* file = openFileUtf8 (path);
    if (file == nullptr)
        return false;

    clearInstrument();
    resetAllControllers();

    InstrumentFileReader in (file);
    // The picture and the layout may take many megabytes: their reads ask
    // between chunks whether the owner is going away.
    in.setStopCheck ([this] {
        auto* d = getDelegate();
        return d != nullptr && d->shouldAbandonLoad();
    });
    char magic[4] = { 0, 0, 0, 0 };
    if (in.read (magic, sizeof (magic)) != sizeof (magic) || std::memcmp (magic, kMagic, sizeof (magic)) != 0
        || in.readInt32() < kMinimumVersion)
    {
        std::fclose (file);
        return false;
    }

    uint8_t embeddedFlag = 1; // a file that ends here counts as embedded
    in.readByte (embeddedFlag);
    const bool embedded = embeddedFlag != 0;

    // Embedded zones share the open file and keep it open for as long as the
    // last of them lives, also when this load is cancelled halfway.
    std::shared_ptr<std::FILE> sharedFile;
    if (embedded)
        sharedFile.reset (file, [] (std::FILE* f) { std::fclose (f); });
    auto closeUnlessShared = [&] {
        if (! embedded)
            std::fclose (file);
    };

    name = in.readString (kNameLimit);
    vendor = in.readString (kNameLimit);
    // The background worker may read the settings at any time: they are
    // read into a copy and stored word by word.
    MSettings stored = qtx::loadSharedRecord (settings);
    in.read (&stored, sizeof (stored));
    in.readString (kNameLimit); // a text no part of the engine uses

    const int32_t imageLength = in.readInt32();
    if (imageLength > 0)
    {
        // A length beyond the end of the file keeps the bytes that are there.
        const auto stored = static_cast<size_t> (std::min<int64_t> (imageLength, in.bytesLeft()));
        image.resize (stored);
        image.resize (in.read (image.data(), stored));
    }
    layoutXml = in.readString (kLayoutLimit);
    if (in.stopped())
    {
        closeUnlessShared();
        publishIdentity();
        return false;
    }

    const int32_t listCount = in.readInt32();
    for (int32_t i = 0; i < listCount && ! in.atEnd(); ++i)
        in.readString (kNameLimit);

    // Outside input: a pool of no voice cannot play, and huge values would
    // allocate without bound.
    stored.pendingVoiceCount = std::clamp (stored.pendingVoiceCount, kMinVoiceCount, kMaxVoiceCount);
    stored.pendingStreamBufferFrames = std::clamp (stored.pendingStreamBufferFrames, kMinStreamBufferFrames, kMaxStreamBufferFrames);
    qtx::storeSharedRecord (settings, stored);
    applyPendingSettings();
    buildVoicePool();

    const int width = settings.pendingSixteenBitSamples != 0 ? 2 : 4;
    std::unordered_map<std::string, int64_t> blockPositions;
    int failedLocates = 0;
    bool fileEnded = false;

    const int32_t groupCount = in.readInt32();
    for (int32_t g = 0; g < groupCount && ! in.atEnd() && ! fileEnded; ++g)
    {
        MGroup* group = createGroup (in.readString (kNameLimit));
        // The map is built once, when the group's zones are in (also when
        // the load is abandoned halfway).
        MGroup::ScopedZoneBatch mapOnce (*group);
        in.read (&group->settings, sizeof (group->settings));
        const int32_t zoneCount = in.readInt32();

        for (int32_t z = 0; z < zoneCount && ! in.atEnd(); ++z)
        {
            const std::string sampleName = in.readString (kNameLimit);
            const std::string resolved = resolveSamplePath (sampleName, path);

            std::unique_ptr<MZone> zone;
            if (embedded)
            {
                const int64_t here = in.position();
                int64_t blockAt = here;
                int64_t recordAt = here;
                const auto known = sampleName.empty() ? blockPositions.end() : blockPositions.find (sampleName);
                if (known != blockPositions.end())
                {
                    blockAt = known->second;
                }
                else
                {
                    MEmbeddedSampleHeader header;
                    std::memset (&header, 0, sizeof (header));
                    const bool whole = in.read (&header, sizeof (header)) == sizeof (header);
                    const int64_t dataBytes = whole ? blockDataBytes (header, width, in.bytesLeft()) : -1;
                    if (dataBytes < 0)
                    {
                        // The block runs past the end of the file, or cannot be
                        // stepped over: the file ends here for the loader.
                        fileEnded = true;
                        break;
                    }
                    if (! sampleName.empty())
                        blockPositions.emplace (sampleName, here);
                    recordAt = here + kBlockHeaderBytes + dataBytes;
                }
                zone = std::make_unique<MZone> (this, std::string(), sharedFile, blockAt);
                in.seek (recordAt);
            }
            else
            {
                zone = std::make_unique<MZone> (this, resolved, nullptr, 0);
            }

            if (getDelegate() != nullptr)
            {
                const float fraction = static_cast<float> (z) / static_cast<float> (zoneCount)
                                           / static_cast<float> (groupCount)
                                       + static_cast<float> (g) / static_cast<float> (groupCount);
                if (! getDelegate()->reportProgress (fraction, group->name, sampleName))
                {
                    zone.reset();
                    closeUnlessShared();
                    publishIdentity();
                    return false;
                }
            }

            if (! zone->isOpen())
            {
                zone.reset();
                if (getDelegate() != nullptr && failedLocates < kMaxFailedLocates)
                {
                    char answer[kAnswerBytes];
                    std::memset (answer, 0, sizeof (answer));
                    getDelegate()->locateMissingSample (resolved, answer);
                    answer[kAnswerBytes - 1] = 0;
                    const std::string replacement (answer);
                    if (! replacement.empty())
                    {
                        zone = std::make_unique<MZone> (this, replacement, nullptr, 0);
                        if (! zone->isOpen())
                            zone.reset();
                    }
                    if (zone == nullptr)
                        ++failedLocates;
                }
            }

            if (zone == nullptr)
            {
                MZoneSettings dropped;
                in.read (&dropped, sizeof (dropped));
                continue;
            }

            in.read (&zone->settings, sizeof (zone->settings));
            const int64_t afterRecord = in.position();
            zone->clampLoopPoints();
            if (embedded)
                in.seek (afterRecord);
            group->addZone (zone.release());
        }

        group->updateZoneCoefficients();
        if (group->settings.active == 1)
            activateGroup (group);
    }

    closeUnlessShared();
    sharedFile.reset();

    if (getActiveGroups().empty() && getGroupCount() > 0)
        activateGroup (getGroup (0));
    setCurrentGroupIndex (getGroupCount() > 0 ? 0 : -1);
    updateMasterParameters();
    settleAfterLoad();
    publishIdentity();
    return true;
}
