#pragma once
// The plug-in's editor in a real window of the test host, and a thread that
// renders audio into the plug-in meanwhile, as a host's audio thread would.

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <set>
#include <vector>

namespace qtx::host
{

/** True when windows can be opened (on Linux: an X display); else false
    with the reason. */
// Threads: message
bool canOpenWindows (juce::String& whyNot);

/** Runs the message loop of this (the message) thread until the condition
    holds or the time runs out; returns the condition. The framework is built
    without modal loops, so this drives the system queue itself. */
// Threads: message
bool runMessageLoopUntil (const std::function<bool()>& condition, int timeoutMs);

/** Runs the message loop for a given time. */
// Threads: message
void runMessageLoopFor (int milliseconds);

/** Counts the distinct windows with one title that the display shows, the
    plug-in's own among them (message boxes, say), over the polls made. */
class TitledWindowWatch
{
public:
    // Threads: message
    explicit TitledWindowWatch (juce::String title);
    /** Looks at the display once; true when such a window is on it now.
        Looks at most every 50 ms; between looks it answers from the last. */
    // Threads: message
    bool poll();
    /** How many distinct such windows the polls have seen. */
    // Threads: message
    int getCount() const noexcept { return (int) seen.size(); }

private:
    juce::String title;
    std::set<std::uint64_t> seen;
    bool showing = false;
    juce::uint32 lastLook = 0;
};

/** The plug-in's editor (createEditorIfNeeded) in a top-level window at
    (40, 40) on the desktop. The editor goes before the window, and both must
    go before the plug-in instance. */
class EditorWindow
{
public:
    // Threads: message
    explicit EditorWindow (juce::AudioPluginInstance& plugin);
    // Threads: message
    ~EditorWindow();

    /** False when the plug-in offered no editor. */
    // Threads: message
    bool isOpen() const noexcept { return editor != nullptr; }
    // Threads: message
    juce::AudioProcessorEditor* getEditor() const noexcept { return editor.get(); }
    /** The editor's area on the screen. */
    // Threads: message
    juce::Rectangle<int> getEditorScreenBounds() const;

    /** The editor's pixels as the screen shows them. The plug-in draws into a
        native window of its own inside ours, which a component snapshot of
        the host's side cannot see. A null image when the screen cannot be
        read. */
    // Threads: message
    juce::Image capture() const;

    /** Deletes the editor, then the window; the destructor does it too. */
    // Threads: message
    void close();

private:
    std::unique_ptr<juce::AudioProcessorEditor> editor;
    std::unique_ptr<juce::DocumentWindow> window;
};

/** Renders blocks of audio into the plug-in on a thread of its own, with a
    MIDI sequence played in a loop, and keeps the time of every block. */
class AudioRenderThread : private juce::Thread
{
public:
    /** sequence: times in seconds, played again from the start after its
        end (an empty sequence plays nothing). realTime: each block waits for
        its moment on the clock, as an audio device would; else the blocks
        follow each other at once. */
    // Threads: message
    AudioRenderThread (juce::AudioPluginInstance& plugin, double sampleRate, int blockSize,
                       juce::MidiMessageSequence sequence, bool realTime);
    // Threads: message
    ~AudioRenderThread() override;

    /** Starts rendering; stops after maxBlocks blocks (0: until stopped). */
    // Threads: message
    void start (int maxBlocks = 0);
    /** Stops and waits for the thread to end. */
    // Threads: message
    void stop();

    // Threads: any
    int getBlocksRendered() const noexcept { return blocksRendered.load (std::memory_order_acquire); }
    // Threads: any
    bool isFinished() const noexcept { return finished.load (std::memory_order_acquire); }

    /** The processBlock times of the blocks rendered since start, in
        microseconds: on the clock, or (cpu) the audio thread's own processor
        time, which leaves out the time other threads had the processor (on
        Linux; elsewhere the clock). Read once the thread stopped or finished. */
    // Threads: message; after stop or isFinished
    std::vector<double> getBlockTimesMicroseconds (bool cpu = false) const;
    /** The largest output sample seen since start. */
    // Threads: message; after stop or isFinished
    float getPeak() const noexcept { return peak; }

    /** MIDI added to the first block after the next start (note-ons to
        hold, say); cleared by stop. */
    // Threads: message, audio; message writes while stopped, audio reads in the first block
    juce::MidiBuffer firstBlockMidi;

private:
    void run() override;

    juce::AudioPluginInstance& plugin;
    const double rate;
    const int block;
    juce::MidiMessageSequence sequence;
    const bool realTime;
    int maxBlocks = 0;
    std::vector<juce::int64> nanoseconds, cpuNanoseconds;
    juce::AudioBuffer<float> buffer;
    juce::MidiBuffer midi;
    float peak = 0.0f;
    std::atomic<int> blocksRendered { 0 };
    std::atomic<bool> finished { false };
};

} // namespace qtx::host
