#pragma once
// The one timer of the process that lets every level meter fall: 1 dB per
// 50 ms tick. It runs exactly while meters are registered. The framework
// deletes it when it shuts its user interface down; a meter made afterwards
// creates a new one.

#include <juce_gui_basics/juce_gui_basics.h>

class RLevelMeter;

class RLevelMeterDriver : private juce::Timer, public juce::DeletedAtShutdown
{
public:
    static constexpr int kTickMs = 50;

    /** The process's driver, created when there is none. */
    // Threads: message
    static RLevelMeterDriver* getInstance();
    /** The process's driver, or null; never creates one. */
    // Threads: message
    static RLevelMeterDriver* getInstanceWithoutCreating() noexcept;

    // Threads: message
    ~RLevelMeterDriver() override;

    /** Starts the timer when the first meter arrives. Does not own it. */
    // Threads: message
    void addMeter (RLevelMeter* meter);
    /** Removes every entry of the meter; stops the timer after the last. */
    // Threads: message
    void removeMeter (RLevelMeter* meter);

    // Threads: message
    int getNumMeters() const;
    // Threads: message
    bool isRunning() const noexcept { return isTimerRunning(); }
    /** One fall step of every meter, in the order they arrived. */
    // Threads: message
    void tick();

private:
    RLevelMeterDriver() = default;
    void timerCallback() override;

    juce::CriticalSection lock;
    juce::Array<RLevelMeter*> meters;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RLevelMeterDriver)
};
