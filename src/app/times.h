// Times as the service writes them: local time in RFC 3339 form with whole seconds.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/clock.h"

namespace glintry::app {

// "2006-01-02T15:04:05+10:00", or "...Z" when the local zone is UTC.
std::string FormatTime(Clock::Wall t);
// Reads RFC 3339 text (fractions of a second allowed); none when it is not such a time.
std::optional<Clock::Wall> ParseTime(std::string_view text);
// A local time stamp for file names: "20060102-150405".
std::string FileStamp(Clock::Wall t);

}  // namespace glintry::app
