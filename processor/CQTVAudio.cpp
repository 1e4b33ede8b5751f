#include "processor/CQTV.h"

#include "engine/voice/MVoice.h"
#include "platform/FloatingPoint.h"

bool CQTV::EchoQueue::push (const juce::MidiMessage& m)
{
    const auto scope = fifo.write (1);
    if (scope.blockSize1 + scope.blockSize2 == 0)
        return false;
    messages[(size_t) (scope.blockSize1 > 0 ? scope.startIndex1 : scope.startIndex2)] = m;
    return true;
}

bool CQTV::EchoQueue::pop (juce::MidiMessage& m)
{
    const auto scope = fifo.read (1);
    if (scope.blockSize1 + scope.blockSize2 == 0)
        return false;
    m = messages[(size_t) (scope.blockSize1 > 0 ? scope.startIndex1 : scope.startIndex2)];
    return true;
}

void CQTV::prepareToPlay (double sampleRate, int)
{
    // A load may be replacing the groups; the job re-applies the rate then.
    pendingSampleRate.store ((float) sampleRate, std::memory_order_release);
    if (tryLockEngineWrites())
    {
        engine.setSampleRate ((float) sampleRate);
        pendingSampleRate.store (0.0f, std::memory_order_release);
        unlockEngineWrites();
    }
}

void CQTV::reset()
{
    if (tryLockEngineWrites())
    {
        if (! engine.isDisabled())
            for (int i = 0; i < engine.getVoiceCount(); ++i)
                if (auto* voice = engine.getVoice (i); voice != nullptr && voice->isActive())
                    voice->release();
        unlockEngineWrites();
    }
}

void CQTV::clearPeakMeters()
{
    for (auto& p : peakLevels)
        p.store (0.0f, std::memory_order_relaxed);
}

float CQTV::getPeakMeter (int index) const
{
    if (index < 0 || index >= (int) peakLevels.size())
        return 0.0f;
    return peakLevels[(size_t) index].load (std::memory_order_relaxed);
}

void CQTV::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    qtx::platform::ScopedFlushToZero noDenormals;
    wasBypassed = false;

    const bool offline = isNonRealtime();
    const bool echo = ! offline && editorVisible.load (std::memory_order_acquire);

    for (const auto metadata : midi)
    {
        const int size = metadata.numBytes;
        if (size > 3 || size <= 0)
            continue;
        const auto* bytes = metadata.data;
        const int status = bytes[0];
        const int kind = status & 0xF0;
        if (echo && (kind == 0x80 || kind == 0x90 || kind == 0xB0 || kind == 0xE0))
        {
            const auto message = juce::MidiMessage (bytes, size, (double) metadata.samplePosition);
            keyboardState.processNextMidiEvent (message);
            echoQueue.push (message);
        }
        engine.queueMidiEvent (kind, status & 0x0F, size > 1 ? bytes[1] : 0, size > 2 ? bytes[2] : 0,
                               metadata.samplePosition);
    }
    midi.clear();

    if (auto* head = getPlayHead())
        if (auto position = head->getPosition())
            if (auto bpm = position->getBpm())
            {
                const auto signature = position->getTimeSignature();
                engine.setTempo ((float) *bpm, signature ? signature->denominator : engine.getTimeSigDenominator());
            }

    const int numChannels = buffer.getNumChannels();
    const int numSamples = buffer.getNumSamples();
    if (numChannels < 2)
    {
        buffer.clear();
        return;
    }
    engine.renderBlock (const_cast<float**> (buffer.getArrayOfWritePointers()), numChannels, numSamples);

    if (offline)
        return;
    float evenMax = 0.0f, oddMax = 0.0f;
    const int metered = juce::jmin (numChannels, 32);
    for (int i = 0; i < metered; ++i)
    {
        const float peak = numSamples > 0 ? buffer.getMagnitude (i, 0, numSamples) : 0.0f;
        auto& entry = peakLevels[(size_t) i];
        if (peak > entry.load (std::memory_order_relaxed))
            entry.store (peak, std::memory_order_relaxed);
        if ((i & 1) == 0)
            evenMax = juce::jmax (evenMax, peak);
        else
            oddMax = juce::jmax (oddMax, peak);
    }
    if (evenMax > peakLevels[32].load (std::memory_order_relaxed))
        peakLevels[32].store (evenMax, std::memory_order_relaxed);
    if (oddMax > peakLevels[33].load (std::memory_order_relaxed))
        peakLevels[33].store (oddMax, std::memory_order_relaxed);
}

void CQTV::processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    // The engine is not rendered while bypassed; sounding notes are released
    // when bypass starts, and note-offs that come during it are kept, so no
    // looped note hangs once processing resumes.
    if (! wasBypassed)
    {
        wasBypassed = true;
        engine.releaseVoices (false, false);
    }
    for (const auto metadata : midi)
    {
        if (metadata.numBytes != 3)
            continue;
        const int status = metadata.data[0];
        const int kind = status & 0xF0;
        const bool noteOff = kind == 0x80 || (kind == 0x90 && metadata.data[2] == 0);
        const bool pedal = kind == 0xB0 && metadata.data[1] == 64;
        if (noteOff || pedal)
            engine.queueMidiEvent (kind, status & 0x0F, metadata.data[1], metadata.data[2], -1);
    }
    midi.clear();
    buffer.clear();
}
