// What the layers share: the result of drawing one tick, real colours as bytes, and the rows of a
// key-map grid.
#pragma once

#include <cmath>
#include <cstdint>
#include <span>
#include <vector>

#include "layout/grid.h"

namespace glintry::engine::detail {

// A layer's tick: whether it gave a map of key colours, and whether something of it ended in this
// tick (the frame loop then hands the keyboard back once and paints afresh).
struct Drawn {
  bool shown = false;
  bool ended = false;

  friend bool operator==(const Drawn&, const Drawn&) = default;
};

// A real colour component as a byte: limited to 0..255, rounded half away from zero.
inline uint8_t ByteOf(double v) {
  if (!(v > 0)) return 0;
  if (v >= 255) return 255;
  return static_cast<uint8_t>(std::round(v));
}

// The grid's rows from its top (the Height rows counted up from the bottom of its map), each
// with one LED number or -1 per column.
inline std::vector<std::span<const int64_t>> GridRows(const layout::Grid& g) {
  std::vector<std::span<const int64_t>> rows;
  const auto& cells = g.Map.Cells();
  const int total = g.Map.Rows();
  const int height = g.Height < 0 ? 0 : (g.Height > total ? total : g.Height);
  for (int r = total - height; r < total; ++r) rows.emplace_back(cells[static_cast<size_t>(r)]);
  return rows;
}

}  // namespace glintry::engine::detail
