// File helpers shared by the log and the crash bookkeeping.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>

#include "base/error.h"

namespace glintry::diag::detail {

// The cache folder's mode, and the mode of every log and crash file.
inline constexpr mode_t kPrivateFolder = 0700;
inline constexpr mode_t kPrivateFile = 0600;

// The whole file.
Result<std::string> readFile(const std::string& path);
// Writes `data` over the file in place (created or emptied, mode kPrivateFile).
Status writeInPlace(const std::string& path, std::string_view data);

}  // namespace glintry::diag::detail
