// The key-map choice for a found keyboard, and the built-in ZSA maps it falls back on.
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "base/files.h"
#include "engine/engine.h"
#include "layout/map.h"

namespace glintry::engine::detail {

// The built-in ZSA key maps.
const FileTree& ZSA();

// The key map for what the search found, and where it came from.
Result<std::pair<layout::Map, std::string>> KeyMap(
    const std::map<std::string, std::vector<std::vector<int64_t>>>& saved, const Found& f,
    const settings::Equaliser& s);

// The LED count of a found keyboard.
int64_t LEDCount(const Found& f);

}  // namespace glintry::engine::detail
