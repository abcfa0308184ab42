// The manual page of glintry-pro in roff, from the command table that --help prints.
#pragma once

#include <string>
#include <string_view>

namespace glintry::manpage {

// Text as roff prints it literally: backslashes, hyphens and a line's leading control characters escaped.
std::string Escape(std::string_view text);

// The whole page. `version` and `date` (year-month-day) go in its title line; either may be empty.
std::string Manual(std::string_view version, std::string_view date);

}  // namespace glintry::manpage
