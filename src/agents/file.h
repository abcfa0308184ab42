// Reading an agent tool's settings file and replacing it safely: a copy of the old content beside
// it, its mode kept, and a rename of a complete temporary file so the tool never reads half a file.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"

namespace glintry::agents {

// Settings files are small; anything larger is not one, and is not read into memory.
inline constexpr size_t kMaxSettingsFile = 4 << 20;
inline constexpr std::string_view kBackupSuffix = ".glintry-backup";

// The whole file, or none when it doesn't exist. Something that is not a regular file (a folder, a
// pipe, a device) and a file larger than kMaxSettingsFile are refused.
Result<std::optional<std::string>> read(const std::string& path);

// Replaces the file at `path` with `content`. A symbolic link is followed, so the link stays and its
// target is replaced; the target keeps its permission bits (0644 for a new file) and missing folders
// are made 0755. `old` (the content before, when the file existed) is first copied beside the
// target under its name with ".glintry-backup" added, with the same mode.
glintry::Status write(const std::string& path, const std::optional<std::string>& old,
                      std::string_view content);

}  // namespace glintry::agents
