// The built-in scene records. Internal to the package; tests reach their state through it.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "ambient/kit.h"

namespace glintry::ambient::detail {

// A thing falling or rising in one column.
struct drop {
  int64_t c = 0;
  double y = 0;  // rows downwards from the top row
  double v = 0;  // rows a second
};

struct leaf {
  double x = 0;
  double r = 0;
  double ph = 0;  // sway phase, 0 to 6
  RGB col{};
};

struct star {
  double x = 0;
  double v = 0;  // columns a second
  int64_t r = 0;
};

struct stream {
  int64_t c = 0;
  double y = 0;  // row of the head
  double v = 0;
  double n = 0;  // trail length in keys
};

struct rain final : Scene {
  palette pal;
  Rand rnd;
  ticker tick;
  std::vector<drop> drops;
  std::vector<std::pair<int64_t, double>> splashes;  // column, start in scene seconds
  void Paint(Frame& f, Duration elapsed, const TimeOfDay& now) override;
};

struct zen final : Scene {
  palette pal;
  void Paint(Frame& f, Duration elapsed, const TimeOfDay& now) override;
};

struct autumn final : Scene {
  palette pal;
  Rand rnd;
  ticker tick;
  std::vector<leaf> leaves;
  void Paint(Frame& f, Duration elapsed, const TimeOfDay& now) override;
};

struct aurora final : Scene {
  palette pal;
  void Paint(Frame& f, Duration elapsed, const TimeOfDay& now) override;
};

struct ocean final : Scene {
  palette pal;
  void Paint(Frame& f, Duration elapsed, const TimeOfDay& now) override;
};

struct fireflies final : Scene {
  palette pal;
  void Paint(Frame& f, Duration elapsed, const TimeOfDay& now) override;
};

struct snow final : Scene {
  palette pal;
  Rand rnd;
  ticker tick;
  std::vector<drop> flakes;
  std::vector<double> pile;  // settled depth per column, 0 to 1
  void Paint(Frame& f, Duration elapsed, const TimeOfDay& now) override;
};

struct embers final : Scene {
  palette pal;
  Rand rnd;
  ticker tick;
  std::vector<drop> sparks;
  void Paint(Frame& f, Duration elapsed, const TimeOfDay& now) override;
};

struct breathing final : Scene {
  palette pal;
  void Paint(Frame& f, Duration elapsed, const TimeOfDay& now) override;
};

struct lava final : Scene {
  palette pal;
  void Paint(Frame& f, Duration elapsed, const TimeOfDay& now) override;
};

struct starfield final : Scene {
  palette pal;
  Rand rnd;
  ticker tick;
  std::vector<star> stars;
  void Paint(Frame& f, Duration elapsed, const TimeOfDay& now) override;
};

struct code final : Scene {
  palette pal;
  Rand rnd;
  ticker tick;
  std::vector<stream> streams;
  void Paint(Frame& f, Duration elapsed, const TimeOfDay& now) override;
};

struct sunrise final : Scene {
  palette pal;
  void Paint(Frame& f, Duration elapsed, const TimeOfDay& now) override;
};

// A board cell of the games.
struct cell {
  int64_t r = 0;
  int64_t c = 0;
  friend bool operator==(const cell&, const cell&) = default;
};

struct snake final : Scene {
  palette pal;
  Rand rnd;
  std::vector<cell> body;  // head first
  cell food;
  int64_t grow = 0;
  double next = 0;
  double end = 0;

  bool free(const Board& b, cell p) const;
  bool on(cell p) const;
  void place(const Board& b);
  void start(const Board& b);
  void step(const Board& b, double t);
  void Paint(Frame& f, Duration elapsed, const TimeOfDay& now) override;
};

struct pong final : Scene {
  palette pal;
  Rand rnd;
  ticker tick;
  double x = 0, y = 0;
  double vx = 0, vy = 0;
  double left = 0, right = 0;
  bool served = false;
  double missed = 0;
  double missedSide = 0;

  void serve(bool toRight, double rows, double cols);
  void Paint(Frame& f, Duration elapsed, const TimeOfDay& now) override;
};

struct blocks final : Scene {
  palette pal;
  Rand rnd;
  std::vector<std::vector<int64_t>> grid;  // -1 wall, 0 empty, 1..6 settled colour + 1
  std::vector<cell> piece;
  cell at;
  int64_t colour = 0;
  double next = 0;
  double cleared = 0;
  std::vector<int64_t> full;

  int64_t rows() const { return static_cast<int64_t>(grid.size()); }
  int64_t cols() const { return grid.empty() ? 0 : static_cast<int64_t>(grid.front().size()); }
  void reset(const Board& b);
  bool fits(const std::vector<cell>& p, cell place) const;
  std::pair<int64_t, bool> drop(const std::vector<cell>& p, int64_t column) const;
  bool spawn();
  void step(double t);
  void Paint(Frame& f, Duration elapsed, const TimeOfDay& now) override;
};

// The seven shapes of the falling blocks, as offsets from the piece's place.
const std::vector<std::vector<cell>>& shapes();

}  // namespace glintry::ambient::detail
