// Replacing a file atomically, until the shared writer of the base package is in this tree.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string_view>

#include "base/error.h"

namespace glintry {

// Writes `data` to a new hidden file beside `path` (made with O_EXCL, `mode` set before any byte),
// flushes it, renames it over `path` and flushes the folder; the temporary file is removed on every
// failure.
Status WriteFileAtomic(const std::filesystem::path& path, std::string_view data, mode_t mode);

}  // namespace glintry
