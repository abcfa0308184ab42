// Ids of alert rules that the service adds: 8 lower-case hexadecimal digits from 4 bytes of the
// system's secure random source.
#pragma once

#include <string>

namespace glintry::app {

// A new rule id, such as "3fa9c01e". Never fails: the kernel's random source is always there.
std::string newID();

}  // namespace glintry::app
