#pragma once
// Opening a web or mail address in the user's default program, without a
// shell: the address reaches the program as one argument of its own, so no
// character in it is ever read as command syntax. Callers pass only
// addresses they have checked.

#include <string>
#include <vector>

namespace qtx::platform
{

/** The program and its arguments that open the address, the address the
    last argument and whole; empty where the system opens addresses by a
    call rather than by starting a program. */
// Threads: any
std::vector<std::string> webAddressLaunchCommand (const std::string& address);

/** Starts the system's opener for the address and returns without waiting
    for it; false when it could not be started. */
// Threads: any
bool openWebAddress (const std::string& address);

} // namespace qtx::platform
