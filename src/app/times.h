// Times as the service reads them back (RFC 3339) and stamps file names with.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/clock.h"

namespace glintry::app {

// Reads RFC 3339 text (fractions of a second allowed); none when it is not such a time.
std::optional<Clock::Wall> ParseTime(std::string_view text);

}  // namespace glintry::app
