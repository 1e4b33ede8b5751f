// Plays a note on a live engine, then exits without destroying it, as a
// host that calls exit() with an instance alive does. The process must end.

#include "engine/MInstrument.h"
#include "tests/support/EngineFixtures.h"

#include <cstdlib>

int main()
{
    MInstrument engine;
    qtx::test::addRampZone (engine, *engine.getGroup (0), {});
    engine.queueMidiEvent (0x90, 0, 60, 100, 0);
    engine.queueMidiEvent (0xB0, 0, 74, 10, 0);   // work for the background worker
    qtx::test::Outputs out;
    out.render (engine, 512);
    std::exit (0);
}
