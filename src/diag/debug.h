// Debug logging: lines "glintry-pro: debug: ...", written only while debug logging is on.
#pragma once

#include <atomic>

#include "base/format.h"
#include "base/log.h"

namespace glintry::diag {

namespace detail {
std::atomic<bool>& debugFlag();
}

// On from start when GLINTRY_DEBUG is set to a non-empty text; switched at run time by the service.
inline bool DebugOn() { return detail::debugFlag().load(std::memory_order_relaxed); }
void SetDebug(bool on);

// Formats nothing while debug logging is off.
template <class... Args>
void Debugf(std::string_view format, const Args&... args) {
  if (!DebugOn()) return;
  log::Line("debug: " + Sprintf(format, args...));
}

}  // namespace glintry::diag
