#pragma once
// The engine's callbacks to its owner. The engine calls them only while a
// delegate is set, on the thread that caused the call; the two notifications
// may come on the audio thread or the engine's background worker, so their
// implementations must neither lock nor allocate.

#include <string>

class QTXDelegate
{
public:
    virtual ~QTXDelegate() = default;

    /** Share of a load done (0..1) and the group and sample being read;
        false abandons the load. */
    // Threads: loader
    virtual bool reportProgress (float fraction, const std::string& groupName, const std::string& sampleName) = 0;

    /** Asked between the chunks of a long read or parse of a load; true
        abandons the load, as reportProgress's false does. */
    // Threads: loader
    virtual bool shouldAbandonLoad() { return false; }

    /** The active group list gained or lost a group. Lock-free and
        allocation-free. */
    // Threads: any
    virtual void activeGroupsChanged() = 0;

    /** Asks for a replacement of a sample that cannot be opened: write the
        NUL-terminated full path into the 512-byte answer, which the caller
        has zeroed, or leave it empty. */
    // Threads: loader
    virtual void locateMissingSample (const std::string& samplePath, char* answer) = 0;

    /** The master parameters were recomputed (by updateMasterParameters on
        its caller's thread, or by the background worker after a request).
        Lock-free and allocation-free. */
    // Threads: any
    virtual void parametersChanged() = 0;
};
