// File helpers shared by the log and the crash bookkeeping.
#pragma once

#include <sys/types.h>

#include <ctime>
#include <string>
#include <string_view>

#include "base/error.h"

namespace glintry::diag::detail {

// The cache folder's mode, and the mode of every log and crash file.
inline constexpr mode_t kPrivateFolder = 0700;
inline constexpr mode_t kPrivateFile = 0600;

// "<op> <path>: <reason>" with the system's reason in lower case.
Error sysError(std::string_view op, std::string_view path, int code);
// Makes `dir` and its missing parents with kPrivateFolder.
Status mkdirAll(const std::string& dir);
// The whole file; `missing` is set when it doesn't exist.
Result<std::string> readFile(const std::string& path, bool* missing = nullptr);
// Writes `data` over the file in place (created or emptied, mode kPrivateFile).
Status writeInPlace(const std::string& path, std::string_view data);
Status writeAll(int fd, std::string_view data, const std::string& name);
// Local time with the zone offset and whole seconds.
std::string rfc3339(std::time_t t);

}  // namespace glintry::diag::detail
