// Writes a short demonstration phrase as a standard MIDI file.
//
//     qtx_make_demo_midi OUT.mid

#include "tests/support/DemoInstrument.h"

#include <cstdio>

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf (stderr, "usage: %s OUT.mid\n", argv[0]);
        return 2;
    }
    if (! qtx::test::writeDemoMidi (argv[1]))
    {
        std::fprintf (stderr, "cannot write %s\n", argv[1]);
        return 1;
    }
    std::printf ("%s\n", argv[1]);
    return 0;
}
