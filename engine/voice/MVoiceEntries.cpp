// Every note's entries, built in this one place: the kernel's templates are
// instantiated once for memory and stream voices alike.

#include "engine/voice/MVoiceKernel.h"
#include "engine/voice/StreamSource.h"

#include <cstdint>
#include <type_traits>

namespace
{
// Source is a template of sample type and channel count, so one function serves both memory and
// stream voices.
template <template <typename, int> class Source>
const MVoiceEntries* entriesOf (bool int16, bool mono, int interpolation) noexcept
{
    // Interpolations 0, 1 and 2 each get their compiled table; any other value gets the plain
    // table.
    auto forKind = [interpolation] (auto kind) -> const MVoiceEntries*
    {
        using Entry = MVoiceEntry<typename decltype (kind)::type>;
        switch (interpolation)
        {
            case 0: return Entry::template table<0>();
            case 1: return Entry::template table<1>();
            case 2: return Entry::template table<2>();
            default: return Entry::plainTable();
        }
    };
    // std::common_type<X> is an empty tag whose ::type is X, which lets the generic lambda recover
    // the source type.
    if (int16)
        return mono ? forKind (std::common_type<Source<int16_t, 1>> {}) : forKind (std::common_type<Source<int16_t, 2>> {});
    return mono ? forKind (std::common_type<Source<float, 1>> {}) : forKind (std::common_type<Source<float, 2>> {});
}
} // namespace

const MVoiceEntries* chooseVoiceEntries (bool stream, bool int16, bool mono, int interpolation) noexcept
{
    // A stream voice gets the StreamSource tables, and any other voice gets the memory source
    // tables.
    return stream ? entriesOf<StreamSource> (int16, mono, interpolation)
                  : entriesOf<mvoice_detail::MemorySource> (int16, mono, interpolation);
}
