// Helpers the scenes share: the random generator, palettes, the step ticker, noise and colour
// arithmetic. Internal to the package (tests include it too).
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <numbers>
#include <vector>

#include "ambient/scene.h"

namespace glintry::ambient::detail {

// The PCG generator with a 128-bit state and the DXSM output function ("double xorshift
// multiply"): the state advances by a 128-bit LCG step, the output mixes its high half with a
// cheap 64-bit multiplier and the low half.
class PCG {
 public:
  PCG() = default;
  PCG(uint64_t hi, uint64_t lo) : hi_(hi), lo_(lo) {}

  uint64_t Uint64() {
    next();
    uint64_t hi = hi_;
    hi ^= hi >> 32;
    hi *= kCheapMul;
    hi ^= hi >> 48;
    hi *= (lo_ | 1);
    return hi;
  }

 private:
  using u128 = unsigned __int128;
  static constexpr u128 kMul = (u128{0x2360ed051fc65da4} << 64) | 0x4385df649fccf645;
  static constexpr u128 kInc = (u128{0x5851f42d4c957f2d} << 64) | 0x14057b7ef767814f;
  static constexpr uint64_t kCheapMul = 0xda942042e4dd58b5;

  void next() {
    u128 state = (u128{hi_} << 64) | lo_;
    state = state * kMul + kInc;
    hi_ = static_cast<uint64_t>(state >> 64);
    lo_ = static_cast<uint64_t>(state);
  }

  uint64_t hi_ = 0;
  uint64_t lo_ = 0;
};

// The 64-bit golden-ratio constant that makes the low seed word differ from the high one.
inline constexpr uint64_t kGoldenGamma = 0x9e3779b97f4a7c15;

// The scenes' random draws over one generator.
class Rand {
 public:
  Rand() = default;
  explicit Rand(uint64_t seed) : pcg_(seed, seed ^ kGoldenGamma) {}

  uint64_t Uint64() { return pcg_.Uint64(); }
  // A uniform real in [0, 1): the low 53 bits of a draw times 2^-53.
  double draw() { return static_cast<double>(Uint64() & ((uint64_t{1} << 53) - 1)) * 0x1p-53; }
  // A uniform integer in [0, n) without bias (Lemire's multiply and reject). Every n of 1 or more
  // takes at least one draw; n below 1 gives 0 and takes none.
  int64_t pick(int64_t n);

 private:
  PCG pcg_;
};

// The colours of a scene, one per colour role.
struct palette {
  std::vector<RGB> colours;

  // Colour i, wrapping past the end; white for an empty palette.
  RGB at(int64_t i) const {
    if (colours.empty()) return RGB{255, 255, 255};
    const auto n = static_cast<int64_t>(colours.size());
    return colours[static_cast<size_t>(((i % n) + n) % n)];
  }
};

// The seconds of a duration as a real: whole seconds plus the remaining nanoseconds.
inline double seconds(Duration d) {
  const int64_t ns = d.count();
  return static_cast<double>(ns / 1'000'000'000) + static_cast<double>(ns % 1'000'000'000) / 1e9;
}

// Steps of scene time between ticks; a step that is too long (or backwards) counts as one frame.
struct ticker {
  static constexpr Duration kMaxStep = std::chrono::milliseconds(100);
  static constexpr Duration kFallbackStep = std::chrono::milliseconds(16);

  Duration last{0};

  double step(Duration t) {
    // Unsigned arithmetic: a backward jump wraps to a huge step and never overflows.
    const uint64_t dt = static_cast<uint64_t>(t.count()) - static_cast<uint64_t>(last.count());
    last = t;
    if (dt > static_cast<uint64_t>(kMaxStep.count())) return seconds(kFallbackStep);
    return seconds(Duration(static_cast<int64_t>(dt)));
  }
};

// max(0, min(1, x)); NaN counts as 0.
inline double clamp(double x) {
  if (!(x > 0)) return 0;
  return x < 1 ? x : 1;
}

// a + (b − a) × t with t limited to 0..1.
inline RGB mix(const RGB& a, const RGB& b, double t) {
  t = clamp(t);
  return RGB{a[0] + (b[0] - a[0]) * t, a[1] + (b[1] - a[1]) * t, a[2] + (b[2] - a[2]) * t};
}

// True on average once every `per` seconds, whatever the frame rate.
inline bool chance(Rand& rnd, double dt, double per) { return rnd.draw() < dt / per; }

// A repeatable value in [0, 1) for n.
inline double noise(double n) {
  const double x = std::sin(n * 12.9898) * 43758.5453;
  const double f = x - std::floor(x);
  return f < 1 ? f : std::nextafter(1.0, 0.0);
}

// A real as a cell index: NaN and values beyond any board give an index no board has.
inline int64_t cellOf(double x) {
  constexpr double kFar = 1e15;
  if (!(x > -kFar && x < kFar)) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(x);
}
// trunc(x), floor(x) and round(x) (halves away from zero) as cell indices.
inline int64_t truncCell(double x) { return cellOf(std::trunc(x)); }
inline int64_t floorCell(double x) { return cellOf(std::floor(x)); }
inline int64_t roundCell(double x) { return cellOf(std::round(x)); }

// The scene makers of the catalogue.
std::unique_ptr<Scene> makeNature(std::string_view id, palette pal, Rand rnd);
std::unique_ptr<Scene> makeGame(std::string_view id, palette pal, Rand rnd);
std::unique_ptr<Scene> makeClock(std::string_view id, palette pal);

}  // namespace glintry::ambient::detail
