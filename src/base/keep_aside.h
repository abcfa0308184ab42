// Keeping a state file that could not be used beside it, so that the next save can't take its
// content with it.
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <string>

#include "base/error.h"

namespace glintry {

// Keeps the file at `path` as "<path>.broken-YYYYmmdd-HHMMSS" (the local time of `now`; "-2",
// "-3", ... after it when that name is taken) and gives the name it was kept under. A plain file of
// at most `maxSize` bytes (the loader's own limit) is copied, mode 0600, and stays where it is, for
// a release that can read it. Anything else, a link, a pipe, a device, a larger file or one that
// can't be opened, is renamed aside without being read: reading it could hang or never end.
Result<std::string> KeepAside(const std::filesystem::path& path, size_t maxSize,
                              std::chrono::system_clock::time_point now);

}  // namespace glintry
