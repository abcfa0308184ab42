// Equaliser bars, their peak markers and colour lists.
#include "bars/bars.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "base/format.h"
#include "base/unicode.h"

namespace glintry::bars {

Result<std::vector<rgb::Colour>> ParseColours(std::string_view text) {
  std::vector<rgb::Colour> out;
  size_t start = 0;
  while (true) {
    const size_t comma = text.find(',', start);
    const std::string_view part =
        text.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
    std::string_view trimmed = glintry::text::TrimSpace(part);
    // Drops a leading "#" and puts one back below, so "ff0000" and "#ff0000" reach rgb::Parse
    // alike.
    if (!trimmed.empty() && trimmed.front() == '#') trimmed.remove_prefix(1);
    std::string hex(1, '#');
    hex.append(trimmed);
    auto c = rgb::Parse(hex);
    if (!c) return Fail(Errorf("colour %q: want #rrggbb", part));
    out.push_back(*c);
    // Leaves only after the part with no comma behind it, so a trailing comma still produces a
    // last, empty part.
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  return out;
}

Renderer::Renderer(layout::Grid grid, rgb::LEDs* leds, std::vector<rgb::Colour> colours,
                   std::vector<int64_t> reserve)
    : grid_(std::move(grid)), leds_(leds), colours_(std::move(colours)), reserve_(std::move(reserve)) {
  // reserved() does a binary search, which needs this order.
  std::sort(reserve_.begin(), reserve_.end());
  columns_ = grid_.Map.Rows() > 0 ? grid_.Columns() : 0;
  height_ = std::max(grid_.Height, 0);
  cells_.assign(static_cast<size_t>(columns_) * height_, -1);
  for (int x = 0; x < columns_; ++x) {
    // Looks up each key once, so Target only indexes: with height 6, column 2 at level 3 is cell 2
    // * 6 + 3 = 15.
    for (int level = 0; level < height_; ++level) cells_[x * height_ + level] = grid_.LED(x, level).first;
  }
}

bool Renderer::reserved(int64_t led) const {
  return std::binary_search(reserve_.begin(), reserve_.end(), led);
}

void Renderer::Target(std::span<const int> heights, const std::vector<int>* peaks, bars::Frame& out) const {
  out.Clear();
  constexpr rgb::Colour kBlack{};
  const int columns = std::min(columns_, static_cast<int>(heights.size()));
  for (int x = 0; x < columns; ++x) {
    const bool marked = peak_ && peaks != nullptr && x < static_cast<int>(peaks->size());
    for (int level = 0; level < height_; ++level) {
      const int64_t led = cells_[x * height_ + level];
      if (led < 0 || (!reserve_.empty() && reserved(led))) continue;
      // Unlit keys get black rather than being left out, so that Frame overwrites what a taller
      // bar showed there before.
      rgb::Colour c = kBlack;
      if (level < heights[x]) {
        c = level < static_cast<int>(colours_.size()) ? colours_[level] : kBlack;
      } else if (marked && (*peaks)[x] == level + 1) {
        c = *peak_;
      }
      out.Set(led, c);
    }
  }
}

std::pair<int, Status> Renderer::Frame(std::span<const int> heights, const std::vector<int>* peaks) {
  Target(heights, peaks, scratch_);
  int count = 0;
  for (const auto& [led, c] : scratch_) {
    const rgb::Colour* was = shown_.Find(led);
    if (was != nullptr && *was == c) continue;
    if (leds_ != nullptr) {
      if (auto st = leds_->Set(led, c); !st) return {count, st};
    }
    // Recorded only after the write succeeded, so an LED that failed is tried again on the next
    // frame.
    shown_.Set(led, c);
    ++count;
  }
  if (count > 0) {
    if (auto* f = dynamic_cast<rgb::Flusher*>(leds_)) return {count, f->Flush()};
  }
  return {count, Status{}};
}

Status Renderer::Clear() {
  shown_.Clear();
  if (leds_ == nullptr) return {};
  return leds_->RestoreAll();
}

void Peaks::Update(std::span<const int> heights, Clock::Mono now, std::vector<int>& out) {
  // A different number of columns starts all peaks afresh.
  if (heights.size() != level_.size()) {
    level_.assign(heights.size(), 0.0);
    since_.assign(heights.size(), Clock::Mono{});
    last_ = now;
  }
  out.resize(heights.size());
  for (size_t x = 0; x < heights.size(); ++x) {
    const double h = heights[x];
    double& peak = level_[x];
    // An equal height also restarts the hold.
    if (peak <= h) {
      peak = h;
      since_[x] = now;
    } else if (now > since_[x] + hold_) {
      // Counts only time after the hold and not yet applied by an earlier frame. With a hold
      // ending at 0.50 s, the last frame at 0.45 s and now at 0.55 s, a fall of 10 takes off 0.05
      // * 10 = 0.5 rows.
      const Clock::Mono from = std::max(since_[x] + hold_, last_);
      const double fell = std::chrono::duration<double>(now - from).count() * fall_;
      peak = std::max(h, peak - fell);
    }
    // Rounds for display only; level_ keeps the fraction, so slow falls add up across frames.
    out[x] = static_cast<int>(std::floor(peak + 0.5));
  }
  last_ = now;
}

}  // namespace glintry::bars
