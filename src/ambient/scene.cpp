// The frame, colours, the random draws and the scene factory.
#include "ambient/scene.h"

#include <ctime>
#include <limits>

#include "ambient/catalogue.h"
#include "ambient/kit.h"
#include "rgb/colour.h"

namespace glintry::ambient {
namespace {

// A component that is not a finite number would poison every sum it enters; it counts as black.
double finite(double v) { return std::isfinite(v) ? v : 0; }

}  // namespace

// Members initialise in their declaration order, so board_ and cols_ are set before the two arrays
// are sized from them. cols_, the first row's length, is the stride of both arrays, and cells
// beyond it in a longer row have no storage.
Frame::Frame(Board board)
    : board_(std::move(board)),
      cols_(board_.Cols()),
      col_(static_cast<size_t>(board_.Rows() * cols_), RGB{0, 0, 0}),
      lvl_(static_cast<size_t>(board_.Rows() * cols_), 0.0) {}

void Frame::Light(int64_t r, int64_t c, const RGB& colour, double level) {
  // This check has to come before index, which tests no bounds: with 10 columns, row 0 column 10
  // would otherwise land on row 1 column 0.
  if (!board_.has(r, c)) return;
  const size_t i = index(r, c);
  col_[i] = RGB{finite(colour[0]), finite(colour[1]), finite(colour[2])};
  lvl_[i] = detail::clamp(level);
}

void Frame::Fill(const RGB& colour, double level) {
  for (int64_t r = 0; r < board_.Rows(); ++r) {
    for (int64_t c = 0; c < cols_; ++c) Light(r, c, colour, level);
  }
}

double Frame::Level(int64_t r, int64_t c) const { return board_.has(r, c) ? lvl_[index(r, c)] : 0.0; }

RGB Frame::Colour(int64_t r, int64_t c) const { return board_.has(r, c) ? col_[index(r, c)] : RGB{0, 0, 0}; }

std::map<int64_t, RGB> Frame::LEDs(double brightness) const {
  std::map<int64_t, RGB> out;
  brightness = finite(brightness);
  for (int64_t r = 0; r < board_.Rows(); ++r) {
    for (int64_t c = 0; c < cols_; ++c) {
      if (!board_.has(r, c)) continue;
      const size_t i = index(r, c);
      // Brightness has no upper limit here. A component of 200 at level 0.5 and brightness 0.5
      // comes out as 50.
      const double k = lvl_[i] * brightness;
      const RGB& v = col_[i];
      out[board_.Cells[static_cast<size_t>(r)][static_cast<size_t>(c)]] = RGB{v[0] * k, v[1] * k, v[2] * k};
    }
  }
  return out;
}

Frame NewFrame(Board board) { return Frame(std::move(board)); }

TimeOfDay LocalTimeOfDay(std::chrono::system_clock::time_point t) {
  const std::time_t secs = std::chrono::system_clock::to_time_t(t);
  std::tm tm{};
  // A time that cannot be converted, such as one whose year overflows, reads as midnight.
  if (localtime_r(&secs, &tm) == nullptr) return TimeOfDay{};
  return TimeOfDay{tm.tm_hour, tm.tm_min, tm.tm_sec};
}

RGB Hex(std::string_view text) {
  auto c = rgb::Parse(text);
  if (!c) return RGB{255, 255, 255};
  return RGB{static_cast<double>(c->R), static_cast<double>(c->G), static_cast<double>(c->B)};
}

Duration SceneTime(Duration played, int64_t speed) {
  constexpr int64_t kPercent = 100;
  if (speed < 1) speed = 1;
  // The 128-bit product holds any two 64-bit factors, and multiplying before dividing keeps the
  // precision: 3 ticks at 50 percent give 150 / 100, cut towards zero to 1.
  const __int128 scaled = static_cast<__int128>(played.count()) * speed / kPercent;
  constexpr auto kMax = std::numeric_limits<int64_t>::max();
  constexpr auto kMin = std::numeric_limits<int64_t>::min();
  if (scaled > kMax) return Duration(kMax);
  if (scaled < kMin) return Duration(kMin);
  return Duration(static_cast<int64_t>(scaled));
}

namespace detail {

// Gives an even draw from 0 to n - 1, taking the high half of a 64-bit draw times n. Below 1 it
// answers 0 and leaves the generator untouched.
int64_t Rand::pick(int64_t n) {
  if (n < 1) return 0;
  const auto un = static_cast<uint64_t>(n);
  // Powers of two (1 included) take one draw and mask it.
  if ((un & (un - 1)) == 0) return static_cast<int64_t>(Uint64() & (un - 1));
  using u128 = unsigned __int128;
  u128 m = u128{Uint64()} * un;
  auto lo = static_cast<uint64_t>(m);
  // thresh is 2^64 mod n, hence below n, so a low half of at least n is accepted without the
  // costly division. For n = 3 it is 1: only a low half of 0 is drawn again, leaving 2^64 - 1
  // draws that split evenly in three.
  if (lo < un) {
    const uint64_t thresh = (0 - un) % un;
    while (lo < thresh) {
      m = u128{Uint64()} * un;
      lo = static_cast<uint64_t>(m);
    }
  }
  return static_cast<int64_t>(m >> 64);
}

}  // namespace detail

Result<std::unique_ptr<Scene>> New(std::string_view id, uint64_t seed, std::span<const RGB> colours) {
  const auto found = Palettes().find(id);
  if (found == Palettes().end()) return Fail(Errorf("no scene %q: want one of %v", id, IDs()));
  detail::palette pal;
  const auto& defaults = found->second;
  pal.colours.reserve(defaults.size());
  // The defaults set the palette's length. With three defaults and one user colour, role 0 takes
  // the user's and roles 1 and 2 the defaults.
  for (size_t j = 0; j < defaults.size(); ++j) {
    pal.colours.push_back(j < colours.size() ? colours[j] : Hex(defaults[j]));
  }
  detail::Rand rnd(seed);
  if (auto s = detail::makeNature(id, pal, rnd)) return s;
  if (auto s = detail::makeGame(id, pal, rnd)) return s;
  if (auto s = detail::makeClock(id, pal)) return s;
  // Every catalogue id has a maker; reaching here is a programming fault.
  return Fail(Errorf("no scene %q: want one of %v", id, IDs()));
}

}  // namespace glintry::ambient
