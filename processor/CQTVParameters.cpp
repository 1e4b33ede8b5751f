#include "processor/CQTVParameters.h"

#include "editor/CQTVGUI.h"
#include "engine/MGroup.h"
#include "engine/SharedField.h"
#include "processor/CQTV.h"

namespace
{
juce::NormalisableRange<float> makeRange (float minimum, float maximum, float skew)
{
    return juce::NormalisableRange<float> (minimum, maximum, 0.0f, skew, false);
}

void refreshEditor (CQTV& processor)
{
    if (auto* gui = dynamic_cast<CQTVGUI*> (processor.getActiveEditor()))
        gui->triggerAsyncUpdate();
}

// Writes into the engine unless a load holds it; then the write is marked
// deferred and the load job runs it again when it ends. An open editor is
// asked to refresh either way.
template <typename Write>
void writeEngine (CQTV& processor, std::atomic<bool>& deferred, Write&& write)
{
    if (! processor.tryLockEngineWrites())
    {
        deferred.store (true, std::memory_order_release);
        return;
    }
    write();
    processor.unlockEngineWrites();
    refreshEditor (processor);
}
} // namespace

CQTVParameter::CQTVParameter (CQTV& p, int id, juce::String name, juce::String label,
                              float minimum, float maximum, float defaultValue, float* t)
    : juce::AudioParameterFloat (juce::ParameterID (juce::String (id), 1), name,
                                 makeRange (minimum, maximum, (id == 1 || id == 10) ? 0.2f : 1.0f),
                                 defaultValue, juce::AudioParameterFloatAttributes().withLabel (label)),
      processor (p), target (t), numericId (id)
{
}

void CQTVParameter::valueChanged (float newValue)
{
    writeEngine (processor, deferred, [&] {
        qtx::storeShared (*target, numericId == 1 ? newValue * 1000.0f : newValue);
        processor.engine.updateMasterParameters();
    });
}

void CQTVParameter::applyDeferred()
{
    if (deferred.exchange (false))
        valueChanged (get());
}

CQTVBoolParameter::CQTVBoolParameter (CQTV& p, int id, juce::String name, bool defaultValue, int32_t* t)
    : juce::AudioParameterBool (juce::ParameterID (juce::String (id), 1), name, defaultValue), processor (p), target (t)
{
}

void CQTVBoolParameter::valueChanged (bool newValue)
{
    writeEngine (processor, deferred, [&] {
        qtx::storeShared (*target, newValue ? int32_t { 1 } : int32_t { 0 });
        processor.engine.updateMasterParameters();
    });
}

void CQTVBoolParameter::applyDeferred()
{
    if (deferred.exchange (false))
        valueChanged (get());
}

CQTVGroupParameter::CQTVGroupParameter (CQTV& p, int type, juce::String name, juce::String label,
                                        float minimum, float maximum, float defaultValue, int index)
    : juce::AudioParameterFloat (juce::ParameterID (juce::String (index) + " " + juce::String (type), 1), name,
                                 makeRange (minimum, maximum, 1.0f), defaultValue,
                                 juce::AudioParameterFloatAttributes().withLabel (label)),
      processor (p), groupIndex (index)
{
}

void CQTVGroupParameter::valueChanged (float newValue)
{
    const int type = juce::StringArray::fromTokens (paramID, " ", {}).strings.getLast().getIntValue();
    writeEngine (processor, deferred, [&] {
        auto* group = type > 99 ? processor.engine.getGroup (groupIndex) : nullptr;
        if (group == nullptr)
            return;
        auto& g = group->settings;
        switch (type)
        {
            case 100: qtx::storeShared (g.gainDb, newValue); break;
            case 101: qtx::storeShared (g.attackScale, newValue); break;
            case 102: qtx::storeShared (g.decayScale, newValue); break;
            case 103: qtx::storeShared (g.sustainScale, newValue); break;
            case 104: qtx::storeShared (g.releaseScale, newValue); break;
            case 106: qtx::storeShared (g.pan, newValue); break;
            case 107: qtx::storeShared (g.tuneSemitones, newValue); break;
            default: break;
        }
        group->updateZoneCoefficients();
    });
}

void CQTVGroupParameter::applyDeferred()
{
    if (deferred.exchange (false))
        valueChanged (get());
}

void addHostParameters (CQTV& p)
{
    auto& s = p.engine.settings;

    auto instrument = std::make_unique<juce::AudioProcessorParameterGroup> ("instrument", "Instrument Parameters", "-");
    instrument->addChild (std::make_unique<CQTVParameter> (p, 2, "Gain", "dB", -60.0f, 6.0f, 0.0f, &s.gainDb));
    instrument->addChild (std::make_unique<CQTVParameter> (p, 3, "Pan", "", -1.0f, 1.0f, 0.0f, &s.pan));
    instrument->addChild (std::make_unique<CQTVParameter> (p, 1, "Glide Time", "s", 0.0f, 1.0f, 0.0f, &s.glideTimeMs));
    instrument->addChild (std::make_unique<CQTVParameter> (p, 10, "Filter Cutoff Frequency", "", 0.0f, 1.0f, 1.0f, &s.filterCutoff));
    instrument->addChild (std::make_unique<CQTVParameter> (p, 4, "LFO Rate", "hz", 0.001f, 20.0f, 1.0f, &s.lfoRateHz));
    instrument->addChild (std::make_unique<CQTVParameter> (p, 5, "LFO Depth", "", 0.0f, 1.0f, 1.0f, &s.lfoDepth));

    auto fxs = std::make_unique<juce::AudioProcessorParameterGroup> ("fxs", "Effect Parameters", "-");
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
    const GroupField fields[] = {
        { 100, "Gain", "dB", -60.0f, 6.0f, 0.0f },   { 106, "Pan", "", -1.0f, 1.0f, 0.0f },
        { 107, "Tune", "semitone", -12.0f, 12.0f, 0.0f }, { 101, "Attack", "", 0.0f, 2.0f, 1.0f },
        { 102, "Decay", "", 0.0f, 2.0f, 1.0f },      { 103, "Sustain", "", 0.0f, 2.0f, 1.0f },
        { 104, "Release", "", 0.0f, 2.0f, 1.0f },
    };
    for (int n = 1; n <= 10; ++n)
    {
        const juce::String subId = "Group " + juce::String (n) + " ";
        auto sub = std::make_unique<juce::AudioProcessorParameterGroup> (subId, subId + " Parameters", "-");
        for (const auto& f : fields)
            sub->addChild (std::make_unique<CQTVGroupParameter> (p, f.type, subId + f.word, f.label,
                                                                 f.minimum, f.maximum, f.defaultValue, n - 1));
        groups->addChild (std::move (sub));
    }

    p.addParameterGroup (std::move (instrument));
    p.addParameterGroup (std::move (fxs));
    p.addParameterGroup (std::move (groups));
}
