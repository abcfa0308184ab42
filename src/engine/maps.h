// The key-map choice for a found keyboard, and the built-in ZSA maps it falls back on.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/files.h"
#include "engine/records.h"
#include "layout/map.h"
#include "settings/settings.h"

namespace glintry::engine::detail {

// The built-in ZSA key maps.
const FileTree& ZSA();

// The key map for what the search found, and where it came from.
Result<std::pair<layout::Map, std::string>> KeyMap(
    const std::map<std::string, std::vector<std::vector<int64_t>>>& saved, const Found& f,
    const settings::Equaliser& s);

// The key geometry that fits a layout exactly, or none.
std::optional<qmk::Shape> ShapeOf(const engine::Layout& l);
// The keys that lie off the layout's grid, each tied to its nearest grid key (needs l.Shape).
std::vector<keysel::Off> OffKeys(const engine::Layout& l);

// The LED count of a found keyboard.
int64_t LEDCount(const Found& f);

}  // namespace glintry::engine::detail
