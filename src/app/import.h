// Settings brought in from a file or pasted text, laid over the settings in force; nothing is saved.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <vector>

#include "base/error.h"
#include "base/json.h"
#include "settings/settings.h"

namespace glintry::app {

// The most bytes of a file that an import reads; the rest is ignored.
inline constexpr size_t kImportLimit = 64 * 1024;

// What the import gives the window to show before the user keeps it.
struct Imported {
  settings::Settings Settings;  // the settings in force with the imported values over them; checked
  std::optional<std::vector<std::string>> Notes;  // missing when the import form had nothing to say
  std::string From;                               // the file's base name, or "pasted settings"
};

constexpr auto JsonFields(std::type_identity<Imported>) {
  return std::tuple{json::F("settings", &Imported::Settings), json::F("notes", &Imported::Notes),
                    json::F("from", &Imported::From)};
}

// Imports `text` over `current`; `from` says where the text came from and starts every message.
Result<Imported> importData(std::string_view text, std::string_view from, const settings::Settings& current);

// Imports the first 64 KiB of the file at `path` over `current`, named by its base name.
Result<Imported> importPath(const std::filesystem::path& path, const settings::Settings& current);

}  // namespace glintry::app
