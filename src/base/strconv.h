// Readers of numbers, booleans and durations written the way the command line and the settings
// import accept them.
#pragma once

#include <cstdint>
#include <string_view>

#include "base/error.h"
#include "base/format.h"

namespace glintry {

// "1", "t", "T", "TRUE", "true", "True" and their false forms; else "parsing %q: invalid syntax".
Result<bool> ParseBool(std::string_view s);
// A signed 64-bit integer with an optional sign. With base 0 the prefixes 0x, 0o, 0b and a leading
// 0 (octal) choose the base and "_" may separate digits. Errors: "parsing %q: invalid syntax",
// "parsing %q: value out of range".
Result<int64_t> ParseInt(std::string_view s, int base = 10);
// A duration such as "300ms", "-1.5h" or "2h45m": numbers with a unit each (ns, us, µs, μs, ms, s,
// m, h) behind one optional sign, or "0" alone. Fractions are exact to the nanosecond, cut toward
// zero. Errors: "invalid duration %q", "missing unit in duration %q",
// "unknown unit %q in duration %q".
Result<Duration> ParseDuration(std::string_view s);

}  // namespace glintry
