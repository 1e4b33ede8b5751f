#pragma once
// Where the running module (the shared object or DLL holding a given
// function) lives on disk.

#include <string>

namespace qtx::platform
{

/** Full path of the module file that contains the given address; empty when
    the system cannot tell. */
// Threads: any
std::string modulePathOf (const void* addressInModule);

} // namespace qtx::platform
