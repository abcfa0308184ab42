// Ambient scenes: the board a scene paints on, the frame it paints, the Scene interface and the
// factories for built-in scenes and painted animations. Pure computation: no files, tasks or locks.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "ambient/animation.h"
#include "base/error.h"
#include "base/format.h"

namespace glintry::ambient {

// A colour as three reals, red, green and blue, nominally 0 to 255. Scenes don't limit them.
using RGB = std::array<double, 3>;

// The keyboard as a scene sees it: rows top first, one LED number per column, negative for no key.
struct Board {
  std::vector<std::vector<int64_t>> Cells;

  int64_t Rows() const { return static_cast<int64_t>(Cells.size()); }
  // The length of the first row; 0 for a board without rows.
  int64_t Cols() const { return Cells.empty() ? 0 : static_cast<int64_t>(Cells.front().size()); }
  // Whether (r, c) lies on the board and holds a key.
  bool has(int64_t r, int64_t c) const {
    if (r < 0 || r >= Rows() || c < 0 || c >= Cols()) return false;
    const auto& row = Cells[static_cast<size_t>(r)];
    return c < static_cast<int64_t>(row.size()) && row[static_cast<size_t>(c)] >= 0;
  }

  friend bool operator==(const Board&, const Board&) = default;
};

// What a scene paints: per cell a colour and a level from 0 to 1.
class Frame {
 public:
  Frame() = default;
  explicit Frame(Board board);

  const Board& board() const { return board_; }

  // Stores the colour and the level limited to 0..1 when (r, c) holds a key; otherwise nothing.
  // A colour component that is not a finite number is stored as 0, and so is a NaN level.
  void Light(int64_t r, int64_t c, const RGB& colour, double level);
  // Light on every cell, row by row.
  void Fill(const RGB& colour, double level);
  // The stored level; 0 off the board and on a cell without a key.
  double Level(int64_t r, int64_t c) const;
  // The stored colour; black off the board and on a cell without a key.
  RGB Colour(int64_t r, int64_t c) const;
  // Per LED, the cell's colour times level × brightness; the later cell wins for a repeated LED.
  // A brightness that is not a finite number counts as 0, so no NaN leaves a frame.
  std::map<int64_t, RGB> LEDs(double brightness) const;

 private:
  size_t index(int64_t r, int64_t c) const { return static_cast<size_t>(r * cols_ + c); }

  Board board_;
  int64_t cols_ = 0;
  std::vector<RGB> col_;     // row by row
  std::vector<double> lvl_;  // row by row
};

// A new frame over `board`: every cell black at level 0.
Frame NewFrame(Board board);

// The local time of day, as the clocks read it. Second may be 60 during a leap second.
struct TimeOfDay {
  int Hour = 0;
  int Minute = 0;
  int Second = 0;

  friend bool operator==(const TimeOfDay&, const TimeOfDay&) = default;
};

// The time of day of `t` in the local zone.
TimeOfDay LocalTimeOfDay(std::chrono::system_clock::time_point t);

// A moving picture on the keys. One task paints a scene at a time.
class Scene {
 public:
  virtual ~Scene() = default;
  // Paints `frame` for the scene time `elapsed` (the scene's own clock, scaled by its speed; it may
  // jump back when the speed is lowered) and the wall-clock time of day `now`.
  virtual void Paint(Frame& frame, Duration elapsed, const TimeOfDay& now) = 0;
};

// "#rrggbb" as a colour; white when the text is no colour.
RGB Hex(std::string_view text);

// A new scene of the built-in catalogue with its own random generator seeded by `seed`; `colours`
// are the user's in role order (missing ones take the defaults, extra ones are ignored).
// Fails with "no scene %q: want one of %v".
Result<std::unique_ptr<Scene>> New(std::string_view id, uint64_t seed, std::span<const RGB> colours);

// A scene playing a painted animation; fails with the record's Check error.
Result<std::unique_ptr<Scene>> NewAnimation(const Animation& a);

// The scene clock for `played` of wall time at `speed` percent (values below 1 count as 1),
// computed without overflow and saturating, however long the scene has been playing.
Duration SceneTime(Duration played, int64_t speed);

// The box-breathing cycle at time d: "in", "hold", "out" or "rest", and the fill from 0 to 1.
std::pair<std::string_view, double> BreathPhase(Duration d);
// The daylight of the sunrise cycle at time d, 0 (night) to 1 (day).
double Daylight(Duration d);

// The ring clock's face: up to 12 key cells (row, column) round the board's edge, clockwise
// from the top middle.
std::vector<std::pair<int64_t, int64_t>> Ring(const Board& board);
// The columns of the keys 1, 2, ..., 9, 0 in the board's top row; empty on a narrow board.
std::vector<int64_t> Digits(const Board& board);

}  // namespace glintry::ambient
