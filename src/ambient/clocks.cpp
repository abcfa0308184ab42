// The clocks: rows, ring, spelled and binary. They read the time of day and keep no state.
#include <algorithm>
#include <array>
#include <cmath>

#include "ambient/kit.h"

namespace glintry::ambient {
namespace detail {
namespace {

constexpr int kFaceKeys = 12;

// The time of day limited to what a clock can show: a leap second (60) or a stray value must not
// index past a clock face.
struct hms {
  int64_t hour, minute, second;
};
hms limited(const TimeOfDay& now) {
  return hms{std::clamp(now.Hour, 0, 23), std::clamp(now.Minute, 0, 59), std::clamp(now.Second, 0, 60)};
}

struct rowsClock final : Scene {
  palette pal;
  void Paint(Frame& f, Duration, const TimeOfDay& now) override {
    constexpr int64_t kDial = 12;
    const auto [hour, minute, second] = limited(now);
    const int64_t C = f.board().Cols();
    const double cols = static_cast<double>(C);
    int64_t h = hour % kDial;
    if (h == 0) h = kDial;
    const int64_t n = roundCell(static_cast<double>(h) / kDial * cols);
    for (int64_t c = 0; c < n; ++c) f.Light(0, c, pal.at(0), 0.9);
    const double steps = (static_cast<double>(minute) + static_cast<double>(second) / 60) / 60 * cols;
    const int64_t whole = truncCell(steps);
    for (int64_t c = 0; c < whole; ++c) f.Light(1, c, pal.at(1), 0.85);
    f.Light(1, whole, pal.at(1), 0.15 + 0.7 * (steps - std::floor(steps)));
    f.Light(2, C * second / 60, pal.at(2), 0.7);
  }
};

// The board's edge cells with keys, clockwise from the top middle, without repeats; `seen` is
// scratch space over the board's cells.
void walkEdge(const Board& b, std::vector<std::pair<int64_t, int64_t>>& out, std::vector<bool>& seen) {
  out.clear();
  const int64_t R = b.Rows(), C = b.Cols();
  seen.assign(static_cast<size_t>(R * C), false);
  auto visit = [&](int64_t r, int64_t c) {
    if (!b.has(r, c)) return;
    const auto i = static_cast<size_t>(r * C + c);
    if (seen[i]) return;
    seen[i] = true;
    out.emplace_back(r, c);
  };
  for (int64_t c = C / 2; c <= C - 1; ++c) visit(0, c);
  for (int64_t r = 1; r <= R - 1; ++r) visit(r, C - 1);
  for (int64_t c = C - 2; c >= 0; --c) visit(R - 1, c);
  for (int64_t r = R - 2; r >= 0; --r) visit(r, 0);
  for (int64_t c = 1; c <= C / 2 - 1; ++c) visit(0, c);
}

// Reduces the edge walk to the twelve keys of the face (or leaves a shorter walk as it is).
void pickFace(std::vector<std::pair<int64_t, int64_t>>& edge) {
  const auto n = static_cast<int64_t>(edge.size());
  if (n < kFaceKeys) return;
  // Element i×n/12 never lies before element i, so the list can be reduced in place.
  for (int64_t i = 0; i < kFaceKeys; ++i) {
    edge[static_cast<size_t>(i)] = edge[static_cast<size_t>(i * n / kFaceKeys)];
  }
  edge.resize(kFaceKeys);
}

struct ringClock final : Scene {
  palette pal;
  // Scratch space for the walk, kept so that painting doesn't allocate once warmed up.
  std::vector<std::pair<int64_t, int64_t>> ring;
  std::vector<bool> seen;

  void Paint(Frame& f, Duration, const TimeOfDay& now) override {
    constexpr int64_t kLastSecond = 59;
    const auto [hour, minute, second] = limited(now);
    walkEdge(f.board(), ring, seen);
    pickFace(ring);
    if (static_cast<int>(ring.size()) < kFaceKeys) return;
    for (const auto& [r, c] : ring) f.Light(r, c, pal.at(3), 0.15);
    auto light = [&](int64_t i, int role, double level) {
      const auto& [r, c] = ring[static_cast<size_t>(i)];
      f.Light(r, c, pal.at(role), level);
    };
    light(std::min(second, kLastSecond) / 5, 2, 0.35);
    light(minute / 5, 1, 0.9);
    light(hour % 12, 0, 0.95);
  }
};

// The digit keys' columns, written into `out`; returns how many there are (0 or 10).
int digitKeys(const Board& b, std::array<int64_t, 10>& out) {
  constexpr int64_t kSplitBoard = 14;
  constexpr int64_t kNarrowest = 11;
  const int64_t C = b.Cols();
  if (C == kSplitBoard) {
    out = {1, 2, 3, 4, 5, 8, 9, 10, 11, 12};
    return 10;
  }
  if (C >= kNarrowest) {
    for (int64_t i = 0; i < 10; ++i) out[static_cast<size_t>(i)] = i + 1;
    return 10;
  }
  return 0;
}

struct spelledClock final : Scene {
  palette pal;
  void Paint(Frame& f, Duration elapsed, const TimeOfDay& now) override {
    constexpr Duration kPhase = std::chrono::milliseconds(650);
    constexpr int64_t kPhases = 7;
    std::array<int64_t, 10> keys{};
    if (digitKeys(f.board(), keys) == 0) return;
    const auto [hour, minute, second] = limited(now);
    (void)second;
    const int64_t whole = elapsed.count() / kPhase.count();
    const int64_t k = ((whole % kPhases) + kPhases) % kPhases;
    const double q =
        static_cast<double>(elapsed.count() - whole * kPhase.count()) / static_cast<double>(kPhase.count());
    int64_t digit = -1;
    int role = 0;
    switch (k) {
      case 0:
        digit = hour / 10;
        break;
      case 1:
        digit = hour % 10;
        break;
      case 3:
        digit = minute / 10, role = 1;
        break;
      case 4:
        digit = minute % 10, role = 1;
        break;
      default:
        return;
    }
    const int64_t col = keys[static_cast<size_t>(digit == 0 ? 9 : digit - 1)];
    f.Light(0, col, pal.at(role), 1 - 0.5 * q);
  }
};

struct binaryClock final : Scene {
  palette pal;
  void Paint(Frame& f, Duration, const TimeOfDay& now) override {
    constexpr int kBits = 6;
    const auto [hour, minute, second] = limited(now);
    const int64_t values[3] = {hour, minute, second};
    const int64_t C = f.board().Cols();
    for (int r = 0; r < 3; ++r) {
      for (int b = 0; b < kBits; ++b) {
        const bool on = (values[r] >> b) & 1;
        f.Light(r, C / 2 - b - 1, pal.at(r), on ? 0.9 : 0.06);
      }
    }
  }
};

}  // namespace

std::unique_ptr<Scene> makeClock(std::string_view id, palette pal) {
  auto with = [&]<class T>(std::unique_ptr<T> s) -> std::unique_ptr<Scene> {
    s->pal = std::move(pal);
    return s;
  };
  if (id == "rows-clock") return with(std::make_unique<rowsClock>());
  if (id == "ring-clock") return with(std::make_unique<ringClock>());
  if (id == "spelled-clock") return with(std::make_unique<spelledClock>());
  if (id == "binary-clock") return with(std::make_unique<binaryClock>());
  return nullptr;
}

}  // namespace detail

std::vector<std::pair<int64_t, int64_t>> Ring(const Board& board) {
  std::vector<std::pair<int64_t, int64_t>> ring;
  std::vector<bool> seen;
  detail::walkEdge(board, ring, seen);
  detail::pickFace(ring);
  return ring;
}

std::vector<int64_t> Digits(const Board& board) {
  std::array<int64_t, 10> keys{};
  const int n = detail::digitKeys(board, keys);
  return std::vector<int64_t>(keys.begin(), keys.begin() + n);
}

}  // namespace glintry::ambient
