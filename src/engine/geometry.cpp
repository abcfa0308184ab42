// The fitting key geometry and the off-grid keys of a layout.
#include "engine/geometry.h"

#include <cmath>
#include <limits>
#include <set>

#include "maps/internal.h"

namespace glintry::engine::detail {

namespace {

// Distances closer than this count as equal.
constexpr double kTie = 1e-9;

double centreX(const qmk::ShapeKey& k) { return k.X + k.W / 2; }
double centreY(const qmk::ShapeKey& k) { return k.Y + k.H / 2; }

}  // namespace

// Returns a shape only if it agrees with the layout both ways: every grid key must carry the LED
// of its matrix cell, and every LED of the layout must belong to a grid key. Any mismatch gives
// nullopt.
std::optional<qmk::Shape> ShapeOf(const engine::Layout& l) {
  auto [shape, ok] = maps::internal::Shape(l.Name);
  if (!ok) return std::nullopt;
  if (shape.Rows != l.Rows || shape.Cols != l.Cols) return std::nullopt;
  std::set<int64_t> covered;
  for (const auto& k : shape.Keys) {
    // Off-grid keys have no cell to compare and do not count as covering an LED.
    if (k.Row < 0) continue;
    if (k.Col < 0 || k.Col >= l.Cols) return std::nullopt;
    // Cells run row by row: row 2, column 3 of 14 columns is cell 31.
    const int64_t cell = static_cast<int64_t>(k.Row) * l.Cols + k.Col;
    if (cell >= static_cast<int64_t>(l.LEDs.size())) return std::nullopt;
    if (l.LEDs[static_cast<size_t>(cell)] != k.LED) return std::nullopt;
    covered.insert(k.LED);
  }
  for (int64_t led : l.LEDs) {
    if (led >= 0 && !covered.contains(led)) return std::nullopt;
  }
  return shape;
}

std::vector<keysel::Off> OffKeys(const engine::Layout& l) {
  std::vector<keysel::Off> out;
  if (!l.Shape) return out;
  std::vector<const qmk::ShapeKey*> grid;
  for (const auto& k : l.Shape->Keys) {
    if (k.Row >= 0) grid.push_back(&k);
  }
  if (grid.empty()) return out;
  for (const auto& k : l.Shape->Keys) {
    if (k.Row >= 0 || k.LED < 0) continue;
    // Starting from a real key keeps best->Row valid in the tie test; the infinite distance lets
    // the first key win.
    const qmk::ShapeKey* best = grid.front();
    double bestDist = std::numeric_limits<double>::infinity();
    for (const qmk::ShapeKey* g : grid) {
      const double d = std::hypot(centreX(*g) - centreX(k), centreY(*g) - centreY(k));
      // A tie goes to the key lower on the board; within a row the earlier key stays.
      if (d < bestDist - kTie || (std::abs(d - bestDist) <= kTie && g->Row > best->Row)) {
        best = g;
        bestDist = d;
      }
    }
    // An off-grid key takes the matrix place of its nearest grid key and counts as a thumb key
    // when that lies in the last row.
    out.push_back(
        keysel::Off{.LED = k.LED, .Row = best->Row, .Col = best->Col, .Thumb = best->Row == l.Rows - 1});
  }
  return out;
}

}  // namespace glintry::engine::detail
