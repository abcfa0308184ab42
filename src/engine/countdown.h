// The countdown layer: a named countdown drains as a bar across the top two rows of keys, from
// green through amber to red, and flashes red for three seconds when time is up.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <tuple>
#include <type_traits>
#include <vector>

#include "bars/frame.h"
#include "base/clock.h"
#include "base/format.h"
#include "base/json.h"
#include "engine/drawn.h"
#include "layout/grid.h"

namespace glintry::engine {

// The countdown's state as the window and the control socket read it; all zero when none runs.
struct CountdownStatus {
  std::string Name;
  double Remaining = 0;  // seconds left, never below 0
  double Length = 0;     // the whole length in seconds

  friend bool operator==(const CountdownStatus&, const CountdownStatus&) = default;
};

constexpr auto JsonFields(std::type_identity<CountdownStatus>) {
  using C = CountdownStatus;
  return std::tuple{json::F("name", &C::Name, json::kOmitEmpty), json::F("remaining", &C::Remaining),
                    json::F("length", &C::Length)};
}

namespace detail {

// How long the keys flash after the end.
inline constexpr Duration countdownFlash = std::chrono::seconds(3);

class CountdownLayer {
 public:
  // Chooses the bar's keys: the top row's from the left, then the second row's.
  void Place(const layout::Grid& grid);
  // Starts a countdown of `length` now, replacing a running one.
  void Start(Clock::Mono now, Duration length, std::string name);
  // Ends the countdown.
  void Stop() { length_ = Duration::zero(); }
  // Whether a countdown runs (its final flash included).
  bool Running() const { return length_ > Duration::zero(); }
  CountdownStatus Status(Clock::Mono now) const;
  // The bar at `now` into `out`; ended once the flash is over.
  Drawn Frame(Clock::Mono now, bars::Frame& out);

  const std::vector<int64_t>& Keys() const { return keys_; }

 private:
  std::string name_;
  Duration length_{0};
  Clock::Mono start_{};
  std::vector<int64_t> keys_;
};

}  // namespace detail
}  // namespace glintry::engine
