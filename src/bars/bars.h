// Equaliser bars: band heights in rows to key colours on a key grid, with peak markers.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "bars/frame.h"
#include "base/clock.h"
#include "base/error.h"
#include "layout/grid.h"
#include "rgb/colour.h"

namespace glintry::bars {

// Parses a comma-separated colour list; each part may drop its "#" and carry blanks around it.
// The first bad part fails with "colour %q: want #rrggbb", quoting the part untrimmed.
Result<std::vector<rgb::Colour>> ParseColours(std::string_view text);

// Colours the keys of a grid as vertical bars, one column a band, counted from the bottom row.
class Renderer {
 public:
  // `colours` holds one colour a bar row, bottom first (Height entries); `reserve` lists LEDs that
  // the bars leave alone. `leds` may be null for a renderer that never writes.
  Renderer(layout::Grid grid, rgb::LEDs* leds, std::vector<rgb::Colour> colours,
           std::vector<int64_t> reserve);

  // Sets the peak-marker colour.
  Renderer& WithPeaks(rgb::Colour colour) {
    peak_ = colour;
    return *this;
  }

  // The colours of the bar area for one frame, written into `out` (cleared first).
  void Target(std::span<const int> heights, const std::vector<int>* peaks, bars::Frame& out) const;
  bars::Frame Target(std::span<const int> heights, const std::vector<int>* peaks = nullptr) const {
    bars::Frame out;
    Target(heights, peaks, out);
    return out;
  }
  // Computes the target and writes only what changed; the count of LEDs written and the first
  // error (writing stops there).
  std::pair<int, Status> Frame(std::span<const int> heights, const std::vector<int>* peaks = nullptr);
  // Forgets what was shown, so the next Frame writes every LED of the bar area.
  void Invalidate() { shown_.Clear(); }
  // Forgets what was shown and gives every LED back to the keyboard's own lighting.
  Status Clear();

  const layout::Grid& Grid() const { return grid_; }
  const std::vector<rgb::Colour>& Colours() const { return colours_; }

 private:
  bool reserved(int64_t led) const;

  layout::Grid grid_;
  rgb::LEDs* leds_;
  std::vector<rgb::Colour> colours_;
  std::vector<int64_t> reserve_;  // sorted
  bars::Frame shown_;
  std::optional<rgb::Colour> peak_;
  int columns_ = 0;
  int height_ = 0;
  std::vector<int64_t> cells_;  // column by column, bottom row first; -1 for no key
  mutable bars::Frame scratch_;
};

// Peak markers: each column's highest point, held for a while and then falling.
class Peaks {
 public:
  Peaks(std::chrono::nanoseconds hold, double fall) : hold_(hold), fall_(fall) {}

  // Moves the peaks for this frame's heights; each column's peak in whole rows into `out`.
  void Update(std::span<const int> heights, Clock::Mono now, std::vector<int>& out);
  std::vector<int> Update(std::span<const int> heights, Clock::Mono now) {
    std::vector<int> out;
    Update(heights, now, out);
    return out;
  }

  std::chrono::nanoseconds Hold() const { return hold_; }
  double Fall() const { return fall_; }
  size_t Columns() const { return level_.size(); }

 private:
  std::chrono::nanoseconds hold_;
  double fall_;
  std::vector<double> level_;
  std::vector<Clock::Mono> since_;
  Clock::Mono last_{};
};

}  // namespace glintry::bars
