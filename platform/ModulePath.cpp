/*
 * Asks the dynamic linker, through dladdr, which loaded file holds an address; returns empty on
 * failure.
 */
#include "platform/ModulePath.h"

#include <dlfcn.h>

namespace qtx::platform
{

std::string modulePathOf (const void* addressInModule)
{
    Dl_info info {};
    if (addressInModule == nullptr || dladdr (addressInModule, &info) == 0 || info.dli_fname == nullptr)
        return {};
    return info.dli_fname;
}

} // namespace qtx::platform
