// Pasted settings: the import of an equaliser export, a link or configuration lines, and the
// restore of a whole settings file. Both work on a copy and write nothing.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "settings/settings.h"

namespace glintry::settings {

// Settings made from pasted text, with notes for the user about what was left out.
struct Imported {
  Settings settings;
  std::vector<std::string> notes;
};

// Applies what `text` holds to a copy of `current`: a JSON export with an equaliser block, a web
// link whose query carries name = value pairs, or name = value lines. The result passes Check.
Result<Imported> Import(std::string_view text, const Settings& current);

// Whether `text` is a whole settings file: one JSON object with "version" and "equaliser" and
// without "type".
bool IsFile(std::string_view text);

// The settings of a whole file, keeping this computer's audio source, keyboard link, key map,
// reserved LEDs, welcome flag and saved key maps from `current`.
Result<Imported> Restore(std::string_view text, const Settings& current);

}  // namespace glintry::settings
