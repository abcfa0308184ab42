// The focus layer.
#include "engine/focus.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "alert/effects.h"
#include "rgb/colour.h"

namespace glintry::engine::detail {
namespace {

// Draws a work phase as a shrinking bar on the top row and a break as a slow pulse there. Place
// has to run first, because Frame draws on the LED lists it collects. Start enters the work phase,
// and Frame moves the timer on once the time is up, so phases change only while frames are being
// asked for.
constexpr double kHomeGlow = 0.35;
constexpr double kBreakLow = 0.6;    // the break's breath never drops below this
constexpr double kBreakSwing = 0.2;  // half the breath's rise
constexpr Duration kBreath = std::chrono::seconds(4);
constexpr int kHomeRow = 2;  // from the top

double seconds(Duration d) { return std::chrono::duration<double>(d).count(); }

// Whole minutes as a duration, kept within its range.
Duration minutes(int64_t m) {
  // The most minutes a 64-bit nanosecond count can hold, about 153 million.
  constexpr int64_t kMax = std::numeric_limits<Duration::rep>::max() / 60'000'000'000;
  return std::chrono::minutes(std::clamp(m, -kMax, kMax));
}

rgb::Colour colourOr(const std::string& text) {
  // Text that does not parse becomes black.
  auto c = rgb::Parse(text);
  return c ? *c : rgb::Colour{};
}

}  // namespace

void FocusLayer::Place(const layout::Grid& grid) {
  top_.clear();
  home_.clear();
  all_.clear();
  const auto rows = GridRows(grid);
  for (size_t r = 0; r < rows.size(); ++r) {
    for (int64_t led : rows[r]) {
      if (led < 0) continue;
      all_.push_back(led);
      if (r == 0) top_.push_back(led);
      if (r == kHomeRow) home_.push_back(led);
    }
  }
}

void FocusLayer::Start(Clock::Mono now, Duration work) {
  phase_ = "work";
  start_ = now;
  work_ = work;
}

Duration FocusLayer::Length() const {
  if (phase_ == "work") return work_ > Duration::zero() ? work_ : minutes(set_.Work);
  if (phase_ == "break") return minutes(set_.Break);
  return Duration::zero();
}

FocusStatus FocusLayer::Status(Clock::Mono now) const {
  const Duration l = Length();
  return {phase_, std::max(0.0, seconds(l - (now - start_))), seconds(l)};
}

Drawn FocusLayer::Frame(Clock::Mono now, bars::Frame& out) {
  out.Clear();
  if (phase_.empty()) return {};
  const Duration t = now - start_;
  const Duration l = Length();
  // A zero length ends here at once, which keeps the division by seconds(l) below away from zero.
  if (t >= l) {
    if (phase_ == "work" && set_.Break > 0) {
      phase_ = "break";
      // The break counts from this frame, so a late frame does not shorten it.
      start_ = now;
    } else {
      phase_.clear();
    }
    return {false, true};
  }
  if (phase_ == "work") {
    const rgb::Colour colour = colourOr(set_.Colour);
    if (set_.HomeRow) {
      // The home row is in all_ too, so its glow must be set after the darkening.
      for (int64_t led : all_) out.Set(led, {});
      for (int64_t led : home_) out.Set(led, alert::Scale(colour, kHomeGlow));
    }
    const double n = static_cast<double>(top_.size());
    const double left = 1 - seconds(t) / seconds(l);
    for (size_t i = 0; i < top_.size(); ++i) {
      // With 10 keys and a quarter of the time left, n * left is 2.5: two keys are full, the third
      // is at half and the rest are black.
      out.Set(top_[i], alert::Scale(colour, std::clamp(n * left - static_cast<double>(i), 0.0, 1.0)));
    }
  } else {
    const rgb::Colour colour = colourOr(set_.BreakColour);
    // Starts at 0.6, peaks at 1.0 after two seconds and is back at 0.6 after four.
    const double f =
        kBreakLow + kBreakSwing * (1 - std::cos(2 * std::numbers::pi * seconds(t) / seconds(kBreath)));
    for (int64_t led : top_) out.Set(led, alert::Scale(colour, f));
  }
  return {true, false};
}

}  // namespace glintry::engine::detail
