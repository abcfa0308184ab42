// The typing layer: the user's key presses light the keys (a ripple, an afterglow or the day's heat
// map, with an optional gauge of the typing speed on the top row), and the typing statistics:
// words a minute over the last 15 seconds, today's best and today's presses per key.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "bars/frame.h"
#include "base/clock.h"
#include "base/format.h"
#include "base/json.h"
#include "layout/grid.h"
#include "rgb/colour.h"
#include "settings/settings.h"

namespace glintry::engine {

// The typing statistics.
struct TypingStatus {
  int64_t WPM = 0;
  int64_t Best = 0;
  int64_t Today = 0;
  std::map<int64_t, int64_t> Counts;  // today's presses per LED
  std::string Day;                    // "2006-01-02"

  friend bool operator==(const TypingStatus&, const TypingStatus&) = default;
};

constexpr auto JsonFields(std::type_identity<TypingStatus>) {
  using T = TypingStatus;
  return std::tuple{json::F("wpm", &T::WPM), json::F("best", &T::Best), json::F("today", &T::Today),
                    json::F("counts", &T::Counts), json::F("day", &T::Day)};
}

namespace detail {

// The span over which words a minute are counted.
inline constexpr Duration window = std::chrono::seconds(15);
// How long a pressed key glows, and how long a press's ripple lives.
inline constexpr Duration glowFor = std::chrono::milliseconds(1200);
inline constexpr Duration rippleFor = std::chrono::milliseconds(900);

// The local date of `t` as year-month-day ("2006-01-02").
std::string LocalDay(Clock::Wall t);

// A colour along a ramp of stops, f from 0 (the first stop) to 1 (the last); black without stops.
rgb::Colour Blend(std::span<const rgb::Colour> stops, double f);

class TypingLayer {
 public:
  // Gives the current local date; the engine reads it from its clock.
  using Today = std::function<std::string()>;

  explicit TypingLayer(Today today) : today_(std::move(today)) {}

  void Set(settings::Typing t) { set_ = std::move(t); }
  const settings::Typing& Settings() const { return set_; }
  // Takes the keys of the key map's grid, their places and the top row.
  void Place(const layout::Grid& grid);
  void Press(int64_t led, Clock::Mono now);
  // Takes saved counts when they are of today and not empty.
  void Restore(std::string_view day, const std::map<int64_t, int64_t>& counts, Clock::Mono now);
  // Forgets presses more than 15 s old.
  void Trim(Clock::Mono now);
  // Words a minute over the last 15 s, a word being five presses.
  int64_t WPM(Clock::Mono now);
  TypingStatus Status(Clock::Mono now);
  // The typing picture at `now` into `out`: every key of the map, black where nothing shows.
  void Frame(Clock::Mono now, bars::Frame& out);

 private:
  struct KeyPress {
    int64_t led;
    Clock::Mono at;
  };
  struct Spot {
    int64_t led;
    double row, col;
  };

  // Starts a new day's counts when the local date moved on.
  void today();
  const Spot* find(int64_t led) const;

  Today today_;
  settings::Typing set_;
  std::deque<KeyPress> presses_;
  std::vector<Spot> pos_;  // by LED number
  std::vector<int64_t> top_, all_;
  std::map<int64_t, int64_t> counts_;
  std::string day_;
  int64_t best_ = 0;
  // Reused from frame to frame.
  std::vector<double> lit_;
  std::vector<rgb::Colour> stops_;
};

}  // namespace detail
}  // namespace glintry::engine
