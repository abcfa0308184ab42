// Replacing a file so that readers and a crash see either the old content or the new, never a part.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string_view>

#include "base/error.h"

namespace glintry {

// Writes `data` to `path` through a temporary file in the same folder, named after the target
// (".settings-<random>.json" for "settings.json"), made with mode 0600, written, synced, given
// `mode`, renamed over `path`, and the folder synced after. On any failure the temporary file is removed
// and `path` is left as it was. When `folderMode` is given, a missing folder (and its missing
// parents) is made with that mode first; otherwise a missing folder is an error.
Status WriteFileAtomic(const std::filesystem::path& path, std::string_view data, mode_t mode,
                       std::optional<mode_t> folderMode = std::nullopt);

// Removes the temporary files that WriteFileAtomic left beside `path` when the process was killed
// mid-write: plain files named as its temporary files are, last written more than `olderThan` ago
// (a younger one may belong to a write still running). Best effort: what cannot be removed stays.
void RemoveStaleTemporaries(const std::filesystem::path& path, std::chrono::seconds olderThan);

}  // namespace glintry
