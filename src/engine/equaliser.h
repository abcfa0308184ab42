// The engine's equaliser: a settled bar grid, symmetry and row colours made once per settings
// change, and per frame the band heights turned into key colours.
#pragma once

#include <memory>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "bars/bars.h"
#include "base/clock.h"
#include "layout/grid.h"
#include "settings/settings.h"

namespace glintry::engine::detail {

// Fine steps in one bar row: the analyser's heights count eighths of a row.
inline constexpr int kFine = 8;

enum Spread { kFlat = 0, kCentre = 1, kEdges = 2 };

// Moves every column's keys to the bottom of the bar area: the settled grid and each column's key
// count.
Result<std::pair<layout::Grid, std::vector<int>>> Settle(const layout::Grid& g);
// The symmetry for a settings word and a map name.
Spread SpreadOf(std::string_view symmetry, std::string_view mapName);

class Equaliser {
 public:
  static Result<std::unique_ptr<Equaliser>> New(const layout::Map& m, const settings::Equaliser& s);

  // The frame for the current levels.
  void Frame(Clock::Mono now, bars::Frame& out);

  int Columns() const { return columns_; }
  int Bands() const { return spread_ == kFlat ? columns_ : (columns_ + 1) / 2; }
  int Height() const { return grid_.Height; }
  int Top() const { return grid_.Height * kFine; }
  bool Quiet() const;

  // Rows per band from the fine levels; per-column rows from per-band rows.
  void Heights(std::span<const int> levels, std::vector<int>& rows) const;
  void SpreadOut(std::span<const int> rows, std::vector<int>& cols) const;

  std::vector<int> levels;  // the band heights of this frame, in fine steps
  std::optional<bars::Peaks> pk;

 private:
  Equaliser(layout::Grid grid, bars::Renderer r) : grid_(std::move(grid)), r_(std::move(r)) {}

  layout::Grid grid_;
  bars::Renderer r_;
  double gain_ = 0;
  Spread spread_ = kFlat;
  std::vector<int> keys_;
  int columns_ = 0;
  std::vector<int> rows_, cols_, peaks_;  // scratch
};

}  // namespace glintry::engine::detail
