#pragma once
// Host parameters: each writes one field of the engine's settings block or of
// one group's record, then asks the engine to recompute.

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <cstdint>

class CQTV;

/** Float parameter bound to a float field of the settings block. */
class CQTVParameter : public juce::AudioParameterFloat
{
public:
    CQTVParameter (CQTV& processor, int id, juce::String name, juce::String label,
                   float minimum, float maximum, float defaultValue, float* target);

    /** Re-runs a write that a running load made wait. */
    void applyDeferred();

protected:
    void valueChanged (float newValue) override;

private:
    CQTV& processor;
    float* target;
    int numericId;
    std::atomic<bool> deferred { false };
};

/** Switch parameter bound to an int32 field (0 or 1) of the settings block. */
class CQTVBoolParameter : public juce::AudioParameterBool
{
public:
    CQTVBoolParameter (CQTV& processor, int id, juce::String name, bool defaultValue, int32_t* target);
    void applyDeferred();

protected:
    void valueChanged (bool newValue) override;

private:
    CQTV& processor;
    int32_t* target;
    std::atomic<bool> deferred { false };
};

/** Float parameter bound to a field of the group at a list position; the
    field is chosen by the type, the last part of the id ("0 100"). */
class CQTVGroupParameter : public juce::AudioParameterFloat
{
public:
    CQTVGroupParameter (CQTV& processor, int type, juce::String name, juce::String label,
                        float minimum, float maximum, float defaultValue, int groupIndex);
    void applyDeferred();

protected:
    void valueChanged (float newValue) override;

private:
    CQTV& processor;
    int groupIndex;
    std::atomic<bool> deferred { false };
};

/** Builds the three parameter groups "instrument", "fxs" and "groups" and
    hands them to the processor. */
void addHostParameters (CQTV& processor);
