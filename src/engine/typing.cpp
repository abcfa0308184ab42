// The typing layer.
#include "engine/typing.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <ctime>

#include "alert/effects.h"
#include "base/format.h"
#include "engine/drawn.h"

namespace glintry::engine::detail {
namespace {

// Dark red through orange to yellow, for the day's most used keys.
constexpr std::array<rgb::Colour, 4> kHeat{{{122, 31, 0}, {255, 46, 0}, {255, 138, 0}, {255, 210, 0}}};
// Green through yellow to red, for the speed gauge.
constexpr std::array<rgb::Colour, 3> kMeter{{{0, 230, 118}, {255, 214, 10}, {255, 59, 48}}};

constexpr double kPressesPerWord = 5;
constexpr double kWindowsPerMinute = 4;  // the 15 s window is a quarter of a minute
constexpr double kHeatLow = 0.25;        // the least used key's share of its colour
constexpr double kRingSpeed = 7;         // keys a second
constexpr double kRingWidth = 0.8;       // keys on each side of the ring
constexpr double kRampKeys = 6;          // the ripple's colour reaches the last stop this far out

double seconds(Duration d) { return std::chrono::duration<double>(d).count(); }

}  // namespace

std::string LocalDay(Clock::Wall t) {
  const std::time_t secs = std::chrono::system_clock::to_time_t(t);
  std::tm tm{};
  localtime_r(&secs, &tm);
  // The tm fields count years from 1900 and months from 0, hence the two additions.
  return Sprintf("%04d-%02d-%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
}

rgb::Colour Blend(std::span<const rgb::Colour> stops, double f) {
  if (stops.empty()) return {};
  if (stops.size() == 1) return stops[0];
  // A NaN fails the comparison and becomes 0 like a negative value, so the cast to an index below
  // gets a number it can hold.
  f = f > 0 ? std::min(f, 1.0) : 0;
  const double s = f * static_cast<double>(stops.size() - 1);
  // Stopping at the last but one stop keeps i + 1 inside the ramp. With four stops and f = 1, s is
  // 3, i is 2 and k is 1, which gives exactly the last stop.
  const size_t i = std::min(static_cast<size_t>(s), stops.size() - 2);
  const double k = s - static_cast<double>(i);
  auto mix = [k](uint8_t a, uint8_t b) {
    return static_cast<uint8_t>(static_cast<double>(a) +
                                (static_cast<double>(b) - static_cast<double>(a)) * k);
  };
  const rgb::Colour &a = stops[i], &b = stops[i + 1];
  return {mix(a.R, b.R), mix(a.G, b.G), mix(a.B, b.B)};
}

// Going through a map leaves pos_ sorted by LED number, which the binary search in find needs. An
// LED that appears twice in the grid keeps its last place.
void TypingLayer::Place(const layout::Grid& grid) {
  std::map<int64_t, Spot> at;
  std::vector<std::pair<size_t, int64_t>> top;
  all_.clear();
  const auto rows = GridRows(grid);
  for (size_t r = 0; r < rows.size(); ++r) {
    for (size_t c = 0; c < rows[r].size(); ++c) {
      const int64_t led = rows[r][c];
      // A negative entry is no LED, but it still takes up a column, so distances across a gap stay
      // true.
      if (led < 0) continue;
      at[led] = {led, static_cast<double>(r), static_cast<double>(c)};
      all_.push_back(led);
      if (r == 0) top.emplace_back(c, led);
    }
  }
  std::stable_sort(top.begin(), top.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  top_.clear();
  for (const auto& [c, led] : top) top_.push_back(led);
  pos_.clear();
  for (const auto& [led, s] : at) pos_.push_back(s);
}

// The pointer leads into pos_ and holds only until the next Place; an LED outside the grid gives
// null.
const TypingLayer::Spot* TypingLayer::find(int64_t led) const {
  auto it =
      std::lower_bound(pos_.begin(), pos_.end(), led, [](const Spot& s, int64_t v) { return s.led < v; });
  return it != pos_.end() && it->led == led ? &*it : nullptr;
}

// Only the counts and the best belong to a day. presses_ stays, so the speed carries on across
// midnight.
void TypingLayer::today() {
  std::string day = today_ ? today_() : std::string();
  if (day == day_) return;
  day_ = std::move(day);
  counts_.clear();
  best_ = 0;
}

void TypingLayer::Press(int64_t led, Clock::Mono now) {
  today();
  // Trim drops from the front and stops at the first recent press, so presses must arrive in time
  // order.
  presses_.push_back({led, now});
  ++counts_[led];
}

void TypingLayer::Restore(std::string_view day, const std::map<int64_t, int64_t>& counts, Clock::Mono) {
  // Sets day_ first; before any press or frame it is still empty and would not match the saved
  // date. Matching counts then replace the current ones and are not added to them.
  today();
  if (day == day_ && !counts.empty()) counts_ = counts;
}

void TypingLayer::Trim(Clock::Mono now) {
  while (!presses_.empty() && now - presses_.front().at > window) presses_.pop_front();
}

int64_t TypingLayer::WPM(Clock::Mono now) {
  Trim(now);
  // 23 presses in the window are 4.6 words, times 4 is 18.4, reported as 18.
  return static_cast<int64_t>(
      std::round(static_cast<double>(presses_.size()) / kPressesPerWord * kWindowsPerMinute));
}

TypingStatus TypingLayer::Status(Clock::Mono now) {
  today();
  TypingStatus s;
  s.WPM = WPM(now);
  // The best moves only here, after today() has cleared the previous day's, so it is the highest
  // speed a Status call has seen.
  best_ = std::max(best_, s.WPM);
  s.Best = best_;
  for (const auto& [led, n] : counts_) s.Today += n;
  s.Counts = counts_;
  s.Day = day_;
  return s;
}

void TypingLayer::Frame(Clock::Mono now, bars::Frame& out) {
  Trim(now);
  today();
  std::vector<rgb::Colour>& stops = stops_;
  stops.clear();
  for (const auto& text : set_.Colours) {
    auto c = rgb::Parse(text);
    // A colour that can't be parsed still takes its slot, so the other stops keep their places on
    // the ramp.
    stops.push_back(c ? *c : rgb::Colour{});
  }
  out.Clear();
  for (int64_t led : all_) out.Set(led, {});

  if (set_.Look == "heatmap") {
    int64_t most = 0;
    for (const auto& [led, n] : counts_) most = std::max(most, n);
    for (const auto& [led, n] : counts_) {
      // Skipping counts of zero also keeps most above 0 in the division. Half the top count gives
      // share 0.5 and brightness 0.25 + 0.75 * 0.5 = 0.625.
      if (n <= 0 || !find(led)) continue;
      const double share = static_cast<double>(n) / static_cast<double>(most);
      out.Set(led, alert::Scale(Blend(kHeat, share), kHeatLow + (1 - kHeatLow) * share));
    }
  } else if (set_.Look == "afterglow") {
    std::map<int64_t, double> best;
    for (const KeyPress& p : presses_) {
      const double b = 1 - seconds(now - p.at) / seconds(glowFor);
      double& was = best[p.led];
      // A key's best starts at 0, so presses past glowFor, whose b is negative, draw nothing, and
      // of several presses the latest wins.
      if (b > was) {
        was = b;
        out.Set(p.led, alert::Scale(Blend(stops, 1 - b), b));
      }
    }
  } else {
    lit_.assign(pos_.size(), 0);
    for (const KeyPress& p : presses_) {
      const Duration age = now - p.at;
      if (age > rippleFor) continue;
      const Spot* from = find(p.led);
      if (!from) continue;
      const double a = seconds(age);
      const double fade = 1 - a / seconds(rippleFor);
      for (size_t k = 0; k < pos_.size(); ++k) {
        const double d = std::hypot(pos_[k].row - from->row, pos_[k].col - from->col);
        // After 0.3 s the ring is 2.1 keys out and fade is 2/3; a key 2 away gets (1 - 0.1 / 0.8)
        // * 2/3, about 0.58.
        const double c = std::max(0.0, 1 - std::abs(d - kRingSpeed * a) / kRingWidth) * fade;
        // Where ripples overlap the brightest one sets the key; they don't add up.
        if (c > lit_[k]) {
          lit_[k] = c;
          out.Set(pos_[k].led, alert::Scale(Blend(stops, d / kRampKeys), c));
        }
      }
    }
  }

  // Drawn last, so the gauge replaces whatever the look put on the top row.
  if (set_.Gauge && set_.Target > 0 && !top_.empty()) {
    const double w = static_cast<double>(WPM(now));
    const double n = static_cast<double>(top_.size());
    // A single key would otherwise divide 0 by 0.
    const double last = top_.size() > 1 ? n - 1 : 1;
    for (size_t j = 0; j < top_.size(); ++j) {
      const double jj = static_cast<double>(j);
      // At half the target with 15 keys the product is 7.5: keys 0 to 6 are full, key 7 is half
      // lit and the rest are black.
      const double f = std::clamp(w / static_cast<double>(set_.Target) * n - jj, 0.0, 1.0);
      out.Set(top_[j], alert::Scale(Blend(kMeter, jj / last), f));
    }
  }
}

}  // namespace glintry::engine::detail
