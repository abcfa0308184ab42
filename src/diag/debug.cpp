// The debug flag.
#include "diag/debug.h"

#include <cstdlib>

namespace glintry::diag {

// Keeps the process's one debug switch, seeded from the environment on first use, so a SetDebug
// call always overrides it.
std::atomic<bool>& detail::debugFlag() {
  static std::atomic<bool> flag = [] {
    const char* v = std::getenv("GLINTRY_DEBUG");
    return v != nullptr && *v != '\0';
  }();
  return flag;
}

void SetDebug(bool on) { detail::debugFlag().store(on, std::memory_order_relaxed); }

}  // namespace glintry::diag
