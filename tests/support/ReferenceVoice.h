#pragma once
// A voice that plays from a zone's memory one sample at a time, written
// straight from the voice's rules: the envelope stepped sample by sample,
// each frame interpolated on its own with interpolate4, the gains smoothed
// and the pitch followed per sample. Tests render the same note through the
// engine's batched voice and compare the two.

#include <cstdint>

class MInstrument;
class MZone;

namespace qtx::test
{

class ReferenceVoice
{
public:
    /** Reads the engine's settings, sample rate, bend, LFO and last key. */
    explicit ReferenceVoice (const MInstrument& engine);

    /** Starts a note on a zone whose whole sample is in memory, or moves a
        sounding voice to a new key (legato). False when the pitch ratio is
        not a positive number. */
    bool start (const MZone& zone, uint8_t key, uint8_t velocity);

    /** One output frame with the engine values of this sample; returns
        whether the voice is still active (the frame counts only then). */
    bool render (float& left, float& right, float bend = 1.0f, bool bendMoving = false, float lfoOutput = 0.0f);

    void release();
    void fastRelease();

    bool isActive() const { return active; }
    float getLevel() const { return level; }
    double getPosition() const { return position; }
    double getIncrement() const { return increment; }

private:
    void updateEnvelope();
    void readInterpolated (float at, float& left, float& right) const;
    void updatePitchIncrement (float bend, float lfoOutput);

    const MInstrument& engine;
    const MZone* zone = nullptr;
    int interpolation = 2;
    bool active = false;
    bool releasing = false;
    bool attacking = false;
    bool fastReleasing = false;
    uint8_t key = 0;
    uint8_t startKey = 0;
    double position = 0.0;
    double increment = 1.0;
    double baseRatio = 1.0;
    double leftGain = 0.0;
    double rightGain = 0.0;
    float level = 0.0f;
    float velocityGain = 1.0f;
    float glideRatio = 1.0f;
    float glideTarget = 1.0f;
    float glideStep = 0.0f;
    float glideTime = 0.0f;
};

} // namespace qtx::test
