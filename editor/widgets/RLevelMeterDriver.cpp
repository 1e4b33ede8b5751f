/*
 * Keeps one lazily created driver per process, held in a file-level pointer, along with a list of
 * registered meters that it neither owns nor deletes. Its timer runs only while the list is
 * non-empty and calls tick, which steps each meter's decay once.
 */
#include "editor/widgets/RLevelMeterDriver.h"

#include "editor/widgets/RLevelMeter.h"

namespace
{
    RLevelMeterDriver* instance = nullptr;
}

RLevelMeterDriver* RLevelMeterDriver::getInstance()
{
    // After the framework has deleted the driver, the pointer is null again, so a later call makes
    // a new one.
    if (instance == nullptr)
        instance = new RLevelMeterDriver();
    return instance;
}

RLevelMeterDriver* RLevelMeterDriver::getInstanceWithoutCreating() noexcept
{
    return instance;
}

RLevelMeterDriver::~RLevelMeterDriver()
{
    {
        const juce::ScopedLock sl (lock);
        meters.clear();
    }
    // Only the current instance clears the pointer, so after this getInstance creates a fresh
    // driver.
    if (instance == this)
        instance = nullptr;
    stopTimer();
}

void RLevelMeterDriver::addMeter (RLevelMeter* meter)
{
    const juce::ScopedLock sl (lock);
    // Only the first meter starts the timer; later adds leave the running timer alone.
    if (meters.isEmpty())
        startTimer (kTickMs);
    meters.add (meter);
}

void RLevelMeterDriver::removeMeter (RLevelMeter* meter)
{
    const juce::ScopedLock sl (lock);
    meters.removeAllInstancesOf (meter);
    if (meters.isEmpty())
        stopTimer();
}

int RLevelMeterDriver::getNumMeters() const
{
    const juce::ScopedLock sl (lock);
    return meters.size();
}

void RLevelMeterDriver::tick()
{
    // The list is read again before each step: a meter's repaint cannot
    // change it, but nothing here relies on that.
    for (int i = 0;; ++i)
    {
        RLevelMeter* meter = nullptr;
        {
            const juce::ScopedLock sl (lock);
            if (i >= meters.size())
                break;
            meter = meters.getUnchecked (i);
        }
        // decay runs outside the lock, so a meter repaints without holding it.
        meter->decay();
    }
}

void RLevelMeterDriver::timerCallback()
{
    tick();
}
