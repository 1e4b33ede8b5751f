// Writes a controller storm for checking that offline renders repeat: an
// instrument of four looped int16 tones behind the master low-pass and a MIDI
// file of six held notes with one controller switched every 50 ms.
//
//     qtx_make_storm OUT.qtx OUT.mid [--controller N] [--streamed] [--seconds S]

#include "tests/support/ControllerStorm.h"

#include <cstdio>
#include <cstdlib>
#include <string>

int main (int argc, char** argv)
{
    if (argc < 3)
    {
        std::fprintf (stderr, "usage: %s OUT.qtx OUT.mid [--controller N] [--streamed] [--seconds S]\n", argv[0]);
        return 2;
    }
    qtx::test::ControllerStorm storm;
    for (int i = 3; i < argc; ++i)
    {
        const std::string option = argv[i];
        if (option == "--streamed")
            storm.streamed = true;
        else if (option == "--controller" && i + 1 < argc)
            storm.controller = std::atoi (argv[++i]);
        else if (option == "--seconds" && i + 1 < argc)
            storm.seconds = std::atof (argv[++i]);
        else
        {
            std::fprintf (stderr, "unknown option %s\n", option.c_str());
            return 2;
        }
    }
    if (storm.controller < 0 || storm.controller > 127 || ! (storm.seconds > 0.0 && storm.seconds <= 600.0))
        return 2;
    if (! qtx::test::writeStormInstrument (storm, argv[1]) || ! qtx::test::stormMidi (storm).write (argv[2], 1))
    {
        std::fprintf (stderr, "cannot write %s or %s\n", argv[1], argv[2]);
        return 1;
    }
    return 0;
}
