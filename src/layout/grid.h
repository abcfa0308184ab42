// The bar grid: a key map and how many rows, counted up from the bottom, the equaliser bars use.
#pragma once

#include <utility>

#include "layout/map.h"

namespace glintry::layout {

struct Grid {
  layout::Map Map;
  int Height = 0;

  int Columns() const { return Map.Columns(); }
  // The cell at column x, `level` rows above the bottom row, and whether it is an LED.
  std::pair<int64_t, bool> LED(int x, int level) const {
    int64_t v = Map.At(Map.Rows() - 1 - level, x);
    return {v, v >= 0};
  }
};

// Height 0 means every row but the top one (at least 1); otherwise 1 to the map's rows, else
// "height %d: the %s map has %d rows".
Result<Grid> New(const Map& m, int height);

}  // namespace glintry::layout
