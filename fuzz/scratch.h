// A folder of the fuzz run's own for the targets that write files, made under $TMPDIR when it is
// set (scripts/fuzz points it at a RAM-backed folder, so a target that syncs its files spends its
// time on inputs rather than waiting on the disk), and removed when the process exits.
#pragma once

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

namespace glintry::fuzzing {

// Makes <tmp>/<prefix>-XXXXXX, the one scratch folder of the process; aborts when it can't, since
// the target can't run without it.
inline std::filesystem::path MakeScratch(std::string_view prefix) {
  std::error_code ec;
  std::filesystem::path base = std::filesystem::temp_directory_path(ec);
  if (ec) base = "/tmp";
  std::string pattern = (base / (std::string(prefix) + "-XXXXXX")).string();
  if (::mkdtemp(pattern.data()) == nullptr) std::abort();
  // Kept where nothing destroys it before the handler below runs.
  static std::string made;
  made = pattern;
  std::atexit([] {
    std::error_code ignored;
    std::filesystem::remove_all(made, ignored);
  });
  return pattern;
}

}  // namespace glintry::fuzzing
