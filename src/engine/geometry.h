// Tying a key map to its board's drawn key geometry: the shape that fits the map, and the keys
// that lie off the map's grid, each tied to its nearest grid key.
#pragma once

#include <optional>
#include <vector>

#include "engine/engine.h"
#include "keysel/keysel.h"
#include "qmk/shape.h"

namespace glintry::engine::detail {

// The built-in geometry named like the layout when it matches the layout cell for cell and
// covers every LED of it; none otherwise.
std::optional<qmk::Shape> ShapeOf(const engine::Layout& l);

// The keys of the layout's shape that lie off the grid and carry an LED, in shape order, each
// with the row and column of its nearest grid key; empty without a shape.
std::vector<keysel::Off> OffKeys(const engine::Layout& l);

}  // namespace glintry::engine::detail
