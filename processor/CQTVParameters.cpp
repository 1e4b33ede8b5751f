/*
 * Exposes the engine's instrument, effect and per-group settings to the host as parameters, each
 * tied to one field that it can write into the live engine or into a saved settings chunk.
 * addHostParameters builds the tree: instrument and effect parameters point straight at fields of
 * engine.settings, while group parameters hold a group index and a type that groupField maps to a
 * member of MGroupSettings. Every change passes through CQTVEngineParameter::changed, which stamps
 * a write number, marks the parameter dirty and tells the owner. Chunk writes find a field's bytes
 * by its offset inside the record it belongs to, so a chunk buffer must share that record's
 * layout.
 */
#include "processor/CQTVParameters.h"

#include "engine/MGroup.h"
#include "engine/SharedField.h"
#include "processor/CQTV.h"

#include <cstddef>
#include <cstring>

namespace
{
// Where a field lies in its record.
template <typename Record>
size_t fieldOffset (const Record& record, const void* field) noexcept
{
    // The field must lie inside the record for this to mean anything. For example, a field 8 bytes
    // past the record's start gives 8, which is then used as the position in a chunk buffer.
    return (size_t) (static_cast<const char*> (field) - reinterpret_cast<const char*> (&record));
}

// The group field a group parameter's type writes, in the engine and in a
// saved chunk alike; none for a type without one.
float MGroupSettings::* groupField (int type) noexcept
{
    // Types 100 to 104, 106 and 107 each have a member. Type 105 and any other type return null,
    // so both kinds of write skip them.
    switch (type)
    {
        case 100: return &MGroupSettings::gainDb;
        case 101: return &MGroupSettings::attackScale;
        case 102: return &MGroupSettings::decayScale;
        case 103: return &MGroupSettings::sustainScale;
        case 104: return &MGroupSettings::releaseScale;
        case 106: return &MGroupSettings::pan;
        case 107: return &MGroupSettings::tuneSemitones;
        default: return nullptr;
    }
}

// An interval of 0 makes the range continuous. A skew below 1 gives more of the control's travel
// to the low end of the range.
juce::NormalisableRange<float> makeRange (float minimum, float maximum, float skew)
{
    return juce::NormalisableRange<float> (minimum, maximum, 0.0f, skew, false);
}
} // namespace

// Both stores are sequentially consistent, with the stamp stored first. A reader that sees the
// dirty flag set therefore also sees the stamp of this change or of a later one.
void CQTVEngineParameter::changed() noexcept
{
    writeNumber.store (owner.numberParameterWrite(), std::memory_order_seq_cst);
    dirty.store (true, std::memory_order_seq_cst);
    owner.parameterChanged (*this);
}

// The parameter ID is the numeric id as text, at version 1. Only ids 1 (glide) and 10 (cutoff) get
// the 0.2 skew; all the others are linear.
CQTVParameter::CQTVParameter (CQTV& p, int id, juce::String name, juce::String label,
                              float minimum, float maximum, float defaultValue, float* t)
    : juce::AudioParameterFloat (juce::ParameterID (juce::String (id), 1), name,
                                 makeRange (minimum, maximum, (id == 1 || id == 10) ? 0.2f : 1.0f),
                                 defaultValue, juce::AudioParameterFloatAttributes().withLabel (label)),
      CQTVEngineParameter (p), target (t), numericId (id)
{
}

// For example, a host value of 0.25 s reaches the engine as 250 ms.
float CQTVParameter::engineValue() const noexcept
{
    // The host sees the glide time in seconds; the engine keeps milliseconds.
    return numericId == 1 ? get() * 1000.0f : get();
}

// The value goes into the engine in the engine's own units, and then the master settings are
// flagged for an update.
void CQTVParameter::writeToEngine() noexcept
{
    qtx::storeShared (*target, engineValue());
    owner.engine.requestMasterUpdate();
}

// The settings buffer is laid out like engine.settings, so the target's offset there finds the
// same field in the buffer. The stored value is in engine units; a glide of 0.5 s is written as
// 500.
void CQTVParameter::writeToChunk (uint8_t* settings, uint8_t*, int) const noexcept
{
    const float value = engineValue();
    std::memcpy (settings + fieldOffset (owner.engine.settings, target), &value, sizeof (value));
}

CQTVBoolParameter::CQTVBoolParameter (CQTV& p, int id, juce::String name, bool defaultValue, int32_t* t)
    : juce::AudioParameterBool (juce::ParameterID (juce::String (id), 1), name, defaultValue),
      CQTVEngineParameter (p), target (t)
{
}

// The engine field is an int32_t, so the bool is stored as 1 or 0.
void CQTVBoolParameter::writeToEngine() noexcept
{
    qtx::storeShared (*target, get() ? int32_t { 1 } : int32_t { 0 });
    owner.engine.requestMasterUpdate();
}

void CQTVBoolParameter::writeToChunk (uint8_t* settings, uint8_t*, int) const noexcept
{
    const int32_t value = get() ? 1 : 0;
    std::memcpy (settings + fieldOffset (owner.engine.settings, target), &value, sizeof (value));
}

// The ID is the zero-based group index, a space, then the type. For example, the gain of the third
// group is "2 100".
CQTVGroupParameter::CQTVGroupParameter (CQTV& p, int t, juce::String name, juce::String label,
                                        float minimum, float maximum, float defaultValue, int index)
    : juce::AudioParameterFloat (juce::ParameterID (juce::String (index) + " " + juce::String (t), 1), name,
                                 makeRange (minimum, maximum, 1.0f), defaultValue,
                                 juce::AudioParameterFloatAttributes().withLabel (label)),
      CQTVEngineParameter (p), groupIndex (index),
      // The type is the last part of the id; read once, not at each write.
      type (juce::StringArray::fromTokens (paramID, " ", {}).strings.getLast().getIntValue())
{
}

void CQTVGroupParameter::writeToEngine() noexcept
{
    // A group the loaded instrument lacks takes no write.
    const auto field = groupField (type);
    auto* group = field != nullptr ? owner.engine.getGroup (groupIndex) : nullptr;
    if (group == nullptr)
        return;
    // The value is stored in the group's own settings, and then that group asks for a zone update.
    qtx::storeShared (group->settings.*field, get());
    group->requestZoneUpdate();
}

void CQTVGroupParameter::writeToChunk (uint8_t*, uint8_t* groups, int groupCount) const noexcept
{
    const auto field = groupField (type);
    if (field == nullptr || groupIndex >= groupCount)
        return; // the restored instrument lacks the group: no write
    // This default record is used only to measure the member's offset; its values are never read.
    const MGroupSettings layout {};
    const float value = get();
    // Group records lie back to back. For example, group index 2 starts at 2 * sizeof
    // (MGroupSettings), and the field's offset inside the record is added to that.
    std::memcpy (groups + (size_t) groupIndex * sizeof (MGroupSettings) + fieldOffset (layout, &(layout.*field)),
                 &value, sizeof (value));
}

// Builds three top-level groups (instrument, effects and groups) and records our parameters for
// the engine-write lock holder. Calling it again clears that record and fills it anew.
void addHostParameters (CQTV& p)
{
    auto& s = p.engine.settings;

    auto instrument = std::make_unique<juce::AudioProcessorParameterGroup> ("instrument", "Instrument Parameters", "-");
    instrument->addChild (std::make_unique<CQTVParameter> (p, 2, "Gain", "dB", -60.0f, 6.0f, 0.0f, &s.gainDb));
    instrument->addChild (std::make_unique<CQTVParameter> (p, 3, "Pan", "", -1.0f, 1.0f, 0.0f, &s.pan));
    // The host range is 0 to 1 s; engineValue turns it into milliseconds.
    instrument->addChild (std::make_unique<CQTVParameter> (p, 1, "Glide Time", "s", 0.0f, 1.0f, 0.0f, &s.glideTimeMs));
    instrument->addChild (std::make_unique<CQTVParameter> (p, 10, "Filter Cutoff Frequency", "", 0.0f, 1.0f, 1.0f, &s.filterCutoff));
    instrument->addChild (std::make_unique<CQTVParameter> (p, 4, "LFO Rate", "hz", 0.001f, 20.0f, 1.0f, &s.lfoRateHz));
    instrument->addChild (std::make_unique<CQTVParameter> (p, 5, "LFO Depth", "", 0.0f, 1.0f, 1.0f, &s.lfoDepth));

    auto fxs = std::make_unique<juce::AudioProcessorParameterGroup> ("fxs", "Effect Parameters", "-");
    // A shorthand for effect amounts: range 0 to 1, default 0, no label.
    auto unit = [&p] (int id, const char* name, float* target) {
        return std::make_unique<CQTVParameter> (p, id, name, "", 0.0f, 1.0f, 0.0f, target);
    };

    auto dist = std::make_unique<juce::AudioProcessorParameterGroup> ("dist", "Distortion Parameters", "-");
    dist->addChild (std::make_unique<CQTVBoolParameter> (p, 200, "Distortion Enable", false, &s.distortionEnabled));
    dist->addChild (unit (400, "Distortion Drive", &s.distortionDrive));
    dist->addChild (unit (401, "Distortion Gain", &s.distortionGain));
    dist->addChild (unit (402, "Distortion Mix", &s.distortionMix));

    auto delay = std::make_unique<juce::AudioProcessorParameterGroup> ("delay", "Delay Parameters", "-");
    delay->addChild (std::make_unique<CQTVBoolParameter> (p, 201, "Delay Enable", false, &s.delayEnabled));
    delay->addChild (std::make_unique<CQTVParameter> (p, 405, "Delay Time", "s", 0.0f, 8.0f, 0.0f, &s.delayTimeSeconds));
    delay->addChild (unit (406, "Delay Feedback", &s.delayFeedback));
    delay->addChild (unit (407, "Delay Mix", &s.delayMix));

    auto chorus = std::make_unique<juce::AudioProcessorParameterGroup> ("chorus", "Chorus Parameters", "-");
    chorus->addChild (std::make_unique<CQTVBoolParameter> (p, 202, "Chorus Enable", false, &s.chorusEnabled));
    chorus->addChild (unit (409, "Chorus Mod", &s.chorusMod));
    chorus->addChild (unit (408, "Chorus Frequency", &s.chorusFrequency));
    chorus->addChild (unit (410, "Chorus Mix", &s.chorusMix));

    auto reverb = std::make_unique<juce::AudioProcessorParameterGroup> ("reverb", "Reverb Parameters", "-");
    reverb->addChild (std::make_unique<CQTVBoolParameter> (p, 203, "Reverb Enable", false, &s.reverbEnabled));
    reverb->addChild (unit (411, "Reverb Size", &s.reverbSize));
    reverb->addChild (unit (412, "Reverb Damping", &s.reverbDamping));
    reverb->addChild (unit (413, "Reverb Width", &s.reverbWidth));
    reverb->addChild (unit (414, "Reverb Mix", &s.reverbMix));

    fxs->addChild (std::move (dist));
    fxs->addChild (std::move (delay));
    fxs->addChild (std::move (chorus));
    fxs->addChild (std::move (reverb));

    auto groups = std::make_unique<juce::AudioProcessorParameterGroup> ("groups", "Group Parameters", "-");
    struct GroupField { int type; const char* word; const char* label; float minimum, maximum, defaultValue; };
    // The order in this table sets the order the host lists parameters within a group, not the
    // order of the type numbers.
    const GroupField fields[] = {
        { 100, "Gain", "dB", -60.0f, 6.0f, 0.0f },   { 106, "Pan", "", -1.0f, 1.0f, 0.0f },
        { 107, "Tune", "semitone", -12.0f, 12.0f, 0.0f }, { 101, "Attack", "", 0.0f, 2.0f, 1.0f },
        { 102, "Decay", "", 0.0f, 2.0f, 1.0f },      { 103, "Sustain", "", 0.0f, 2.0f, 1.0f },
        { 104, "Release", "", 0.0f, 2.0f, 1.0f },
    };
    // Ten groups of seven parameters give 70 group parameters. Names count from 1 ("Group 1
    // Gain"), while IDs and engine indices count from 0 ("0 100").
    for (int n = 1; n <= 10; ++n)
    {
        const juce::String subId = "Group " + juce::String (n) + " ";
        auto sub = std::make_unique<juce::AudioProcessorParameterGroup> (subId, subId + " Parameters", "-");
        for (const auto& f : fields)
            sub->addChild (std::make_unique<CQTVGroupParameter> (p, f.type, subId + f.word, f.label,
                                                                 f.minimum, f.maximum, f.defaultValue, n - 1));
        groups->addChild (std::move (sub));
    }

    // Every parameter of ours, for the holder of the engine-write lock.
    p.engineParameters.clear();
    // This must run before the groups are moved into the processor, since the moves empty these
    // pointers. getParameters (true) also walks nested subgroups, and dynamic_cast keeps only our
    // parameter types.
    for (auto* group : { instrument.get(), fxs.get(), groups.get() })
        for (auto* param : group->getParameters (true))
            if (auto* ours = dynamic_cast<CQTVEngineParameter*> (param))
                p.engineParameters.push_back (ours);

    // From here on the processor owns every parameter, so the raw pointers gathered above stay
    // valid as long as it lives.
    p.addParameterGroup (std::move (instrument));
    p.addParameterGroup (std::move (fxs));
    p.addParameterGroup (std::move (groups));
}
