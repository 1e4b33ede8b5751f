#pragma once
// The owner of a fader, told of every change the user makes to it.

class RFader;

class RFaderDelegate
{
public:
    // Threads: message
    virtual ~RFaderDelegate() = default;

    /** The user moved the fader. notDragging is false while a drag on the
        thumb goes on, true for a click, a double click or the wheel. */
    // Threads: message
    virtual void faderValueChanged (RFader* fader, bool notDragging) = 0;
};
