#pragma once
// Host parameters: each writes one field of the engine's settings block or of
// one group's record, then asks the engine to recompute.

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <cstdint>

class CQTV;

/** What the processor needs of each of its host parameters: a mark that the
    latest value has not reached the engine yet, and the write itself. */
class CQTVEngineParameter
{
public:
    explicit CQTVEngineParameter (CQTV& p) : owner (p) {}
    virtual ~CQTVEngineParameter() = default;

    /** Writes the latest value into the engine if it is marked, audio-safe:
        the field is stored whole and the recompute only requested. The caller
        holds the engine-write lock. */
    // Threads: any
    void applyIfDirty() noexcept
    {
        if (dirty.exchange (false, std::memory_order_acq_rel))
            writeToEngine();
    }

    /** Writes the latest value into a saved chunk as writeToEngine writes it
        into the engine: into its settings block (592 bytes) or into the
        record of its group among groupCount records of 580 bytes. */
    // Threads: any
    virtual void writeToChunk (uint8_t* settings, uint8_t* groups, int groupCount) const noexcept = 0;

protected:
    /** Marks the latest value and hands it to the processor. */
    // Threads: any
    void changed() noexcept;
    virtual void writeToEngine() noexcept = 0;

    CQTV& owner;

private:
    friend class CQTV;
    std::atomic<bool> dirty { false };
    // The number of the latest write (0: never written), against the
    // processor's number at a load request.
    std::atomic<std::uint64_t> writeNumber { 0 };
};

/** Float parameter bound to a float field of the settings block. */
class CQTVParameter : public juce::AudioParameterFloat, public CQTVEngineParameter
{
public:
    CQTVParameter (CQTV& processor, int id, juce::String name, juce::String label,
                   float minimum, float maximum, float defaultValue, float* target);

protected:
    // Threads: any
    void valueChanged (float) override { changed(); }
    void writeToEngine() noexcept override;
    void writeToChunk (uint8_t* settings, uint8_t* groups, int groupCount) const noexcept override;

private:
    /** The value as the engine keeps it. */
    float engineValue() const noexcept;

    float* target;
    int numericId;
};

/** Switch parameter bound to an int32 field (0 or 1) of the settings block. */
class CQTVBoolParameter : public juce::AudioParameterBool, public CQTVEngineParameter
{
public:
    CQTVBoolParameter (CQTV& processor, int id, juce::String name, bool defaultValue, int32_t* target);

protected:
    // Threads: any
    void valueChanged (bool) override { changed(); }
    void writeToEngine() noexcept override;
    void writeToChunk (uint8_t* settings, uint8_t* groups, int groupCount) const noexcept override;

private:
    int32_t* target;
};

/** Float parameter bound to a field of the group at a list position; the
    field is chosen by the type, the last part of the id ("0 100"). */
class CQTVGroupParameter : public juce::AudioParameterFloat, public CQTVEngineParameter
{
public:
    CQTVGroupParameter (CQTV& processor, int type, juce::String name, juce::String label,
                        float minimum, float maximum, float defaultValue, int groupIndex);

protected:
    // Threads: any
    void valueChanged (float) override { changed(); }
    void writeToEngine() noexcept override;
    void writeToChunk (uint8_t* settings, uint8_t* groups, int groupCount) const noexcept override;

private:
    int groupIndex;
    int type;
};

/** Builds the three parameter groups "instrument", "fxs" and "groups" and
    hands them to the processor. */
// Threads: message; the processor's constructor
void addHostParameters (CQTV& processor);
