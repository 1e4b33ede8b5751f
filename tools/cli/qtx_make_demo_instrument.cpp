// Writes the demonstration instrument, made here from synthesized tones, in
// both variants: samples embedded in the instrument file, and samples in WAV
// files beside it.
//
//     qtx_make_demo_instrument FOLDER

#include "tests/support/DemoInstrument.h"

#include <cstdio>

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf (stderr, "usage: %s FOLDER\n", argv[0]);
        return 2;
    }
    for (const bool embedded : { true, false })
    {
        const auto path = qtx::test::writeDemoInstrument (argv[1], embedded);
        if (path.empty())
        {
            std::fprintf (stderr, "cannot write the %s demo instrument into %s\n",
                          embedded ? "embedded" : "external", argv[1]);
            return 1;
        }
        std::printf ("%s\n", path.c_str());
    }
    return 0;
}
