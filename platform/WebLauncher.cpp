#include "platform/WebLauncher.h"

#include <mutex>

#include <signal.h>
#include <spawn.h>
#include <sys/types.h>
#include <sys/wait.h>

extern char** environ;

namespace qtx::platform
{

namespace
{
// Openers started earlier and not yet collected. Each launch collects the
// ones that have finished, so they do not linger as zombies.
std::mutex startedLock;
std::vector<pid_t> started;

void collectFinished()
{
    for (auto it = started.begin(); it != started.end();)
    {
        const pid_t result = waitpid (*it, nullptr, WNOHANG);
        // Finished, or already collected by the host's own handler.
        if (result != 0)
            it = started.erase (it);
        else
            ++it;
    }
}
} // namespace

std::vector<std::string> webAddressLaunchCommand (const std::string& address)
{
    return { "xdg-open", address };
}

bool openWebAddress (const std::string& address)
{
    auto command = webAddressLaunchCommand (address);
    std::vector<char*> argv;
    for (auto& argument : command)
        argv.push_back (argument.data());
    argv.push_back (nullptr);

    // The opener starts with no signal blocked (the calling thread's mask
    // is the host's business) and in a session of its own, so the host's
    // terminal and process group do not reach the browser it starts.
    posix_spawnattr_t attributes;
    if (posix_spawnattr_init (&attributes) != 0)
        return false;
    sigset_t none;
    sigemptyset (&none);
    posix_spawnattr_setsigmask (&attributes, &none);
    posix_spawnattr_setflags (&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSID);

    const std::lock_guard<std::mutex> lock (startedLock);
    collectFinished();
    pid_t pid = 0;
    const int failed = posix_spawnp (&pid, argv[0], nullptr, &attributes, argv.data(), environ);
    posix_spawnattr_destroy (&attributes);
    if (failed != 0)
        return false;
    started.push_back (pid);
    return true;
}

} // namespace qtx::platform
