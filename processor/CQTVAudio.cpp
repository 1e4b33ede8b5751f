/*
 * Runs the audio-thread side of CQTV. processBlock records each incoming note in per-channel key
 * bitmasks and, while the editor is visible, copies selected messages into a
 * single-slot-per-message FIFO for the on-screen keyboard. It then queues each event to the
 * engine, updates tempo from the host, renders and raises peak meters that only fall when cleared.
 * When the editor appears, the keyboard is rebuilt from the bitmasks, and draining the FIFO keeps
 * it in step afterwards. Sample rate and block size are parked in atomics and applied under the
 * engine write lock only when no load is running.
 */
#include "processor/CQTV.h"

#include "platform/FloatingPoint.h"
#include "processor/CQTVParameters.h"

#include <cmath>

#if defined(__SSE2__) || defined(_M_X64) || defined(_M_AMD64)
    #include <emmintrin.h>
#endif

namespace
{
// The largest magnitude among count samples; a sample that is no number
// raises nothing.
float channelPeak (const float* x, int count) noexcept
{
    float peak = 0.0f;
    int s = 0;
#if defined(__SSE2__) || defined(_M_X64) || defined(_M_AMD64)
    // Four running maxima hide the latency of each; the maximum keeps its
    // second operand, the running value, when the sample is no number.
    const __m128 magnitude = _mm_castsi128_ps (_mm_set1_epi32 (0x7FFFFFFF));
    // All four accumulators start at zero, which is neutral because every masked magnitude is at
    // least zero.
    __m128 m0 = _mm_setzero_ps(), m1 = m0, m2 = m0, m3 = m0;
    // Samples go in groups of 16, then 4, then one at a time; for count 23 that is 16 + 4 + 3.
    for (; s + 16 <= count; s += 16)
    {
        m0 = _mm_max_ps (_mm_and_ps (_mm_loadu_ps (x + s), magnitude), m0);
        m1 = _mm_max_ps (_mm_and_ps (_mm_loadu_ps (x + s + 4), magnitude), m1);
        m2 = _mm_max_ps (_mm_and_ps (_mm_loadu_ps (x + s + 8), magnitude), m2);
        m3 = _mm_max_ps (_mm_and_ps (_mm_loadu_ps (x + s + 12), magnitude), m3);
    }
    for (; s + 4 <= count; s += 4)
        m0 = _mm_max_ps (_mm_and_ps (_mm_loadu_ps (x + s), magnitude), m0);
    m0 = _mm_max_ps (_mm_max_ps (m0, m1), _mm_max_ps (m2, m3));
    // Swapping the 64-bit halves and then adjacent lanes leaves the largest of the four lanes in
    // lane 0.
    m0 = _mm_max_ps (m0, _mm_shuffle_ps (m0, m0, _MM_SHUFFLE (1, 0, 3, 2)));
    m0 = _mm_max_ps (m0, _mm_shuffle_ps (m0, m0, _MM_SHUFFLE (2, 3, 0, 1)));
    peak = _mm_cvtss_f32 (m0);
#endif
    for (; s < count; ++s)
    {
        const float a = std::fabs (x[s]);
        // A NaN compares false here, so it never replaces the running peak.
        peak = a > peak ? a : peak;
    }
    return peak;
}
} // namespace

bool CQTV::EchoQueue::push (const juce::uint8* bytes, int size, int samplePosition) noexcept
{
    // The scope commits the slot when it is destroyed at return, so the entry is fully written
    // before the reader can see it; a full queue returns false and the message is dropped.
    const auto scope = fifo.write (1);
    if (scope.blockSize1 + scope.blockSize2 == 0)
        return false;
    // A one-item request gets its slot in whichever block is non-empty.
    auto& entry = entries[(size_t) (scope.blockSize1 > 0 ? scope.startIndex1 : scope.startIndex2)];
    for (int i = 0; i < 3; ++i)
        entry.bytes[i] = i < size ? bytes[i] : 0;
    entry.size = (juce::uint8) size;
    entry.samplePosition = samplePosition;
    return true;
}

bool CQTV::EchoQueue::pop (juce::MidiMessage& m)
{
    // The slot is released only when the scope ends, after the message has been copied out.
    const auto scope = fifo.read (1);
    if (scope.blockSize1 + scope.blockSize2 == 0)
        return false;
    const auto& entry = entries[(size_t) (scope.blockSize1 > 0 ? scope.startIndex1 : scope.startIndex2)];
    m = juce::MidiMessage (entry.bytes, entry.size, (double) entry.samplePosition);
    return true;
}

void CQTV::EchoQueue::clear()
{
    // Only the reading side moves: the audio thread may be writing.
    fifo.finishedRead (fifo.getNumReady());
}

//==============================================================================
void CQTV::prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock)
{
    // The values are stored before the lock is tried, so a refused lock leaves them pending for a
    // later applyPendingSetUp.
    pendingMaximumBlock.store (maximumExpectedSamplesPerBlock, std::memory_order_seq_cst);
    pendingSampleRate.store ((float) sampleRate, std::memory_order_seq_cst);
    // A load takes the latest rate once its instrument is in.
    const ScopedEngineWrite writes (*this, EngineWait::unlessLoadRuns);
    if (writes)
        applyPendingSetUp();
}

void CQTV::applyPendingSetUp()
{
    // The stream halves walk the zones, so they too wait for a load to end.
    const int frames = pendingMaximumBlock.exchange (0);
    // Exchanging with zero consumes each value once; after prepareToPlay(48000, 512) applies both,
    // a second call finds 0 and changes nothing.
    if (frames > 0)
        engine.setMaximumBlockSize (frames);
    const float rate = pendingSampleRate.exchange (0.0f);
    if (rate > 0.0f)
        engine.setSampleRate (rate);
}

void CQTV::reset()
{
    engine.releaseVoices (false, false);
}

void CQTV::clearPeakMeters()
{
    for (auto& p : peakLevels)
        p.store (0.0f, std::memory_order_relaxed);
}

float CQTV::getPeakMeter (int index) const
{
    // Entries 0 to 31 are channels and 32 and 33 are the even and odd maxima, so other indices
    // read as 0.
    if (index < 0 || index >= (int) peakLevels.size())
        return 0.0f;
    return peakLevels[(size_t) index].load (std::memory_order_relaxed);
}

//==============================================================================
void CQTV::trackKeys (int status, int data1, int data2) noexcept
{
    const int kind = status & 0xF0;
    // Each channel owns two 64-bit words. Status 0x93 with key 70 gives channel index 3, word 6 +
    // 1 = 7 and bit 70 & 63 = 6.
    const size_t word = (size_t) (status & 0x0F) * 2;
    // Controller 123 clears every key of that channel at once.
    if (kind == 0xB0 && data1 == 123)
    {
        keysDown[word].store (0, std::memory_order_seq_cst);
        keysDown[word + 1].store (0, std::memory_order_seq_cst);
        return;
    }
    if (kind != 0x80 && kind != 0x90)
        return;
    const auto bit = juce::uint64 { 1 } << (data1 & 63);
    auto& keys = keysDown[word + (size_t) ((data1 >> 6) & 1)];
    // A note-on with velocity 0 clears the bit like a note-off.
    if (kind == 0x90 && data2 != 0)
        keys.fetch_or (bit, std::memory_order_seq_cst);
    else
        keys.fetch_and (~bit, std::memory_order_seq_cst);
}

bool CQTV::isKeyDown (int channel, int key) const noexcept
{
    if (channel < 1 || channel > 16 || key < 0 || key > 127)
        return false;
    // The channel here counts from 1, while trackKeys takes the 0-based low nibble of the status.
    const auto keys = keysDown[(size_t) (channel - 1) * 2 + (size_t) (key >> 6)].load (std::memory_order_seq_cst);
    return ((keys >> (key & 63)) & 1) != 0;
}

void CQTV::setEditorVisible (bool visible)
{
    // Exchanging the flag means only a change from hidden to visible rebuilds the keyboard.
    const bool was = editorVisible.exchange (visible, std::memory_order_seq_cst);
    // The echo runs from here on, so everything that follows the snapshot
    // below still reaches the keyboard through the queue.
    if (visible && ! was)
        resyncKeyboard();
}

void CQTV::resyncKeyboard()
{
    echoQueue.clear();
    mirroringKeyboard = true;
    keyboardState.reset();
    for (int channel = 1; channel <= 16; ++channel)
        for (int key = 0; key < 128; ++key)
            if (isKeyDown (channel, key))
                keyboardState.processNextMidiEvent (juce::MidiMessage::noteOn (channel, key, (juce::uint8) 127));
    mirroringKeyboard = false;
}

// Returns how many messages were taken; forward may be empty.
int CQTV::drainEchoQueue (const std::function<void (const juce::MidiMessage&)>& forward)
{
    int taken = 0;
    juce::MidiMessage message;
    while (echoQueue.pop (message))
    {
        ++taken;
        mirroringKeyboard = true;
        keyboardState.processNextMidiEvent (message);
        mirroringKeyboard = false;
        if (forward)
            forward (message);
    }
    return taken;
}

//==============================================================================
void CQTV::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    qtx::platform::ScopedFlushToZero noDenormals;
    // Clearing the flag lets the next bypassed block release voices again.
    wasBypassed = false;

    const bool offline = isNonRealtime();
    engine.setNonRealtime (offline);
    // The echo runs only for realtime rendering with the editor showing.
    const bool echo = ! offline && editorVisible.load (std::memory_order_seq_cst);

    for (const auto metadata : midi)
    {
        const int size = metadata.numBytes;
        // Empty or longer messages are skipped entirely: they are not tracked, echoed or queued.
        if (size > 3 || size <= 0)
            continue;
        const auto* bytes = metadata.data;
        const int status = bytes[0];
        const int kind = status & 0xF0;
        const int data1 = size > 1 ? bytes[1] : 0;
        const int data2 = size > 2 ? bytes[2] : 0;
        // Keys first, then the echo: a keyboard set from the keys never
        // misses a note whose echo it dropped.
        trackKeys (status, data1, data2);
        // Note off, note on, controller and pitch-bend messages are echoed.
        if (echo && (kind == 0x80 || kind == 0x90 || kind == 0xB0 || kind == 0xE0))
            echoQueue.push (bytes, size, metadata.samplePosition);
        engine.queueMidiEvent (kind, status & 0x0F, data1, data2, metadata.samplePosition);
    }
    // Clearing the buffer means no MIDI leaves the plug-in.
    midi.clear();

    if (auto* head = getPlayHead())
        if (auto position = head->getPosition())
            if (auto bpm = position->getBpm())
            {
                const auto signature = position->getTimeSignature();
                // Without a host time signature, the engine keeps its current denominator.
                engine.setTempo ((float) *bpm, signature ? signature->denominator : engine.getTimeSigDenominator());
            }

    const int numChannels = buffer.getNumChannels();
    const int numSamples = buffer.getNumSamples();
    // With fewer than two channels the block is silenced after the MIDI was already queued, and no
    // meters move.
    if (numChannels < 2)
    {
        buffer.clear();
        return;
    }
    engine.renderBlock (const_cast<float**> (buffer.getArrayOfWritePointers()), numChannels, numSamples);

    // Offline renders leave the meters untouched.
    if (offline)
        return;
    float evenMax = 0.0f, oddMax = 0.0f;
    // Only the first 32 channels are metered, matching the 32 per-channel entries.
    const int metered = juce::jmin (numChannels, 32);
    // The engine names the pairs it may have left other than silent; the
    // others peak at 0, which raises no entry.
    const auto sounding = engine.getSoundingPairs();
    for (int i = 0; i < metered; ++i)
    {
        // Each stereo pair has one bit, so channels 4 and 5 both test bit 2.
        if (((sounding >> (i / 2)) & 1) == 0)
            continue;
        const float peak = channelPeak (buffer.getReadPointer (i), numSamples);
        auto& entry = peakLevels[(size_t) i];
        // Meters only rise here; clearPeakMeters brings them back to zero.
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
        // Only three-byte messages can be a note-off or the pedal controller tested below.
        if (metadata.numBytes != 3)
            continue;
        const int status = metadata.data[0];
        const int kind = status & 0xF0;
        const bool noteOff = kind == 0x80 || (kind == 0x90 && metadata.data[2] == 0);
        const bool pedal = kind == 0xB0 && metadata.data[1] == 64;
        // Velocity 0 makes trackKeys clear the key's bit.
        if (noteOff)
            trackKeys (status, metadata.data[1], 0);
        if (noteOff || pedal)
            engine.queueMidiEvent (kind, status & 0x0F, metadata.data[1], metadata.data[2], -1);
    }
    midi.clear();
    // The output is silent for the whole bypassed block.
    buffer.clear();
}
