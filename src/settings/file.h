// The settings file: where it lies, how it is read over the defaults and repaired, and how it is
// written so that a failed write never damages the old file.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "settings/settings.h"

namespace glintry::settings {

// Wrapped by the error of a file written by a newer format of the settings file.
inline const Error ErrNewer = Error::Sentinel("written by a newer glintry Pro");

// The full name of settings.json: "glintry-pro/settings.json" in $XDG_CONFIG_HOME (when it is
// absolute) or ~/.config.
Result<std::string> Path();

// The largest settings file Load reads, far above any real one; a larger one is not ours.
inline constexpr size_t kMaxFileSize = size_t{8} << 20;

// What Load found. On any failure `settings` holds the defaults and `repaired` is empty.
struct Loaded {
  Settings settings;
  std::vector<std::string> repaired;  // names of the parts reset from the defaults
  std::optional<Error> error;
};

// Reads the file at `path`. A missing file gives the defaults and no error; an unreadable one the
// reading error (also for anything but a plain file, and for one over kMaxFileSize); a refused one
// "<path>: <reason>". Temporary files that killed saves left in the folder are removed first.
Loaded Load(const std::string& path);

// Checks `s` and writes it to `path` through a temporary file in the same folder and a rename.
Status Save(const std::string& path, const Settings& s);

}  // namespace glintry::settings
