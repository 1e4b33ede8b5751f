#pragma once
// Temporary bridge to the engine's real-time calls (request forms of the
// recomputes, the published identity, offline refills, the block-size floor).
// Each helper calls the engine's own function when the engine has it, and the
// older call otherwise, so the processor builds on either engine. Once the
// engine has them all, callers use the engine directly and this file goes.

#include "engine/MGroup.h"
#include "engine/MInstrument.h"

#include <string>

namespace qtx::engineshim
{
namespace detail
{
template <typename E> auto requestMasterUpdate (E& e, int) -> decltype (e.requestMasterUpdate()) { return e.requestMasterUpdate(); }
template <typename E> void requestMasterUpdate (E& e, long) { e.updateMasterParameters(); }

template <typename G> auto requestZoneUpdate (G& g, int) -> decltype (g.requestZoneUpdate()) { return g.requestZoneUpdate(); }
template <typename G> void requestZoneUpdate (G& g, long) { g.updateZoneCoefficients(); }

template <typename E> auto setNonRealtime (E& e, bool on, int) -> decltype (e.setNonRealtime (on)) { return e.setNonRealtime (on); }
template <typename E> void setNonRealtime (E&, bool, long) {}

template <typename E> auto setMaximumBlockSize (E& e, int frames, int) -> decltype (e.setMaximumBlockSize (frames)) { return e.setMaximumBlockSize (frames); }
template <typename E> void setMaximumBlockSize (E&, int, long) {}

template <typename E> auto instrumentName (const E& e, int) -> decltype (std::string (e.getIdentity()->name)) { return std::string (e.getIdentity()->name); }
template <typename E> std::string instrumentName (const E& e, long) { return e.name; }
} // namespace detail

// Threads: any, including audio.
inline void requestMasterUpdate (MInstrument& e) { detail::requestMasterUpdate (e, 0); }
// Threads: any, including audio.
inline void requestZoneUpdate (MGroup& g) { detail::requestZoneUpdate (g, 0); }
// Threads: audio.
inline void setNonRealtime (MInstrument& e, bool on) { detail::setNonRealtime (e, on, 0); }
// Threads: any but audio.
inline void setMaximumBlockSize (MInstrument& e, int frames) { detail::setMaximumBlockSize (e, frames, 0); }
// Threads: any but audio.
inline std::string instrumentName (const MInstrument& e) { return detail::instrumentName (e, 0); }
} // namespace qtx::engineshim
