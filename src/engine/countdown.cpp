// The countdown layer.
#include "engine/countdown.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace glintry::engine::detail {
namespace {

using Real = std::array<double, 3>;

constexpr Real kGreen{0x00, 0xe6, 0x76};
constexpr Real kAmber{0xff, 0xb0, 0x00};
constexpr Real kRed{0xff, 0x3b, 0x30};
constexpr rgb::Colour kRedKey{255, 59, 48};
constexpr Duration kFlashOn = std::chrono::milliseconds(200);
constexpr int kBarRows = 2;

double seconds(Duration d) { return std::chrono::duration<double>(d).count(); }

// Green at the start, amber at half time, red at the end.
Real colourLeft(double left) {
  Real out;
  for (size_t i = 0; i < out.size(); ++i) {
    // Both halves meet at amber when left is 0.5; at 0.75 the red component is 255 + (0 - 255) *
    // 0.25 * 2 = 127.5.
    out[i] = left > 0.5 ? kAmber[i] + (kGreen[i] - kAmber[i]) * (left - 0.5) * 2
                        : kRed[i] + (kAmber[i] - kRed[i]) * left * 2;
  }
  return out;
}

}  // namespace

void CountdownLayer::Place(const layout::Grid& grid) {
  keys_.clear();
  const auto rows = GridRows(grid);
  for (size_t r = 0; r < rows.size() && r < kBarRows; ++r) {
    for (int64_t led : rows[r]) {
      // Gaps (-1) are skipped, so the bar drains from key to key without a pause.
      if (led >= 0) keys_.push_back(led);
    }
  }
}

void CountdownLayer::Start(Clock::Mono now, Duration length, std::string name) {
  name_ = std::move(name);
  length_ = length;
  start_ = now;
}

CountdownStatus CountdownLayer::Status(Clock::Mono now) const {
  if (!Running()) return {};
  const Duration left = length_ - (now - start_);
  // During the final flash the time left is negative, so it reads as 0.
  return {name_, std::max(0.0, seconds(left)), seconds(length_)};
}

Drawn CountdownLayer::Frame(Clock::Mono now, bars::Frame& out) {
  // Cleared even when nothing runs, because the composer merges this frame whenever the focus
  // layer shows.
  out.Clear();
  if (!Running()) return {};
  const Duration t = now - start_;
  if (t < length_) {
    const double left = 1 - seconds(t) / seconds(length_);
    const Real colour = colourLeft(left);
    const double n = static_cast<double>(keys_.size());
    for (size_t i = 0; i < keys_.size(); ++i) {
      // With 10 keys and a quarter left, left * n is 2.5: keys 0 and 1 are full, key 2 is at half,
      // the rest are black but still set, so they cover the picture below.
      const double f = std::clamp(left * n - static_cast<double>(i), 0.0, 1.0);
      out.Set(keys_[i], {ByteOf(colour[0] * f), ByteOf(colour[1] * f), ByteOf(colour[2] * f)});
    }
    return {true, false};
  }
  // Time up; compared as t - length so that a very long countdown cannot overflow.
  if (t - length_ < countdownFlash) {
    const bool lit = (t / kFlashOn) % 2 == 0;
    for (int64_t led : keys_) out.Set(led, lit ? kRedKey : rgb::Colour{});
    return {true, false};
  }
  // Zeroes the length, so the end is reported in one tick only.
  Stop();
  return {false, true};
}

}  // namespace glintry::engine::detail
