// Pieces of the settings package that its own files and tests share.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"
#include "base/strconv.h"
#include "settings/settings.h"

namespace glintry::settings::detail {

// The check of the "alert rules" part: at most MaxRules rules, each valid, no id twice.
Status checkRules(const std::vector<Rule>& rules);

// A settings file's bytes read over the defaults, with the names of the parts it repaired.
struct Parsed {
  Settings settings;
  std::vector<std::string> repaired;
};
Result<Parsed> parse(std::string_view bytes);

// A duration text ("1m30s", "400ms", "1.5s") in whole milliseconds, truncated toward zero.
Result<int64_t> millis(std::string_view s);

// A decimal whole number with an optional sign.
inline Result<int64_t> parseInt(std::string_view s) { return ParseInt(s, 10); }
// A decimal real with optional fraction and exponent, or a spelling of infinity or not-a-number.
Result<double> parseFloat(std::string_view s);
// 1, t, T, true, TRUE, True, 0, f, F, false, FALSE or False.
inline Result<bool> parseBool(std::string_view s) { return ParseBool(s); }

// The query of a web link: each name with its values, names in the order they first appear.
// Empty when the link can't be read.
using Query = std::vector<std::pair<std::string, std::vector<std::string>>>;
std::optional<Query> linkQuery(std::string_view link);

}  // namespace glintry::settings::detail
