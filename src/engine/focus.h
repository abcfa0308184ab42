// The focus layer: a work phase drains a bar along the top row (optionally darkening the rest of
// the board with the home row at a low glow), then an optional break breathes on the top row.
#pragma once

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
#include "settings/settings.h"

namespace glintry::engine {

// The focus timer's state as the window and the control socket read it.
struct FocusStatus {
  std::string Phase;     // "work", "break", or empty when the timer does not run
  double Remaining = 0;  // seconds left in the phase, never below 0
  double Length = 0;     // the phase's whole length in seconds

  friend bool operator==(const FocusStatus&, const FocusStatus&) = default;
};

constexpr auto JsonFields(std::type_identity<FocusStatus>) {
  using F = FocusStatus;
  return std::tuple{json::F("phase", &F::Phase), json::F("remaining", &F::Remaining),
                    json::F("length", &F::Length)};
}

namespace detail {

class FocusLayer {
 public:
  // New settings; a running phase keeps going with the new lengths and colours.
  void Set(settings::Focus f) { set_ = std::move(f); }
  const settings::Focus& Settings() const { return set_; }
  // Takes the top row, the home row (third from the top) and every key of the key map.
  void Place(const layout::Grid& grid);
  // Begins a work phase now, of `work` when it is above 0, else of the settings' minutes.
  void Start(Clock::Mono now, Duration work = Duration::zero());
  // Ends the timer.
  void Stop() { phase_.clear(); }
  bool Running() const { return !phase_.empty(); }
  const std::string& Phase() const { return phase_; }
  // The current phase's length; 0 when none runs.
  Duration Length() const;
  // Whether a work phase runs with the settings asking for quiet.
  bool Quiet() const { return phase_ == "work" && set_.Quiet; }
  FocusStatus Status(Clock::Mono now) const;
  // The layer at `now` into `out`. At the end of a phase it moves on (to the break, or off),
  // shows nothing and reports ended.
  Drawn Frame(Clock::Mono now, bars::Frame& out);

 private:
  settings::Focus set_;
  std::string phase_;
  Clock::Mono start_{};
  Duration work_{0};
  std::vector<int64_t> top_, home_, all_;
};

}  // namespace detail
}  // namespace glintry::engine
