#pragma once
// The test script first asks each fuzz target for its seed files
// ("--write-seeds DIR"), then fuzzes from them.

#include <cstdlib>
#include <cstring>

/** When the arguments are "--write-seeds DIR", writes the seeds and exits. */
template <typename WriteSeeds>
void writeSeedsIfAsked (int* argc, char*** argv, WriteSeeds&& writeSeeds)
{
    if (*argc >= 3 && std::strcmp ((*argv)[1], "--write-seeds") == 0)
    {
        writeSeeds ((*argv)[2]);
        std::exit (0);
    }
}
