// The engine's equaliser.
#include "engine/equaliser.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

#include "base/format.h"
#include "base/unicode.h"

namespace glintry::engine::detail {

// Turns band levels, counted in eighths of a bar row, into the key colours of one frame. New
// builds the lasting parts once: a grid with each column's keys packed to the bottom, the row
// colours, the spread and the optional peaks. Frame then reads whatever levels holds, rounds it to
// rows, spreads the bands over the columns, shrinks columns that are short of keys and passes the
// result to the renderer. The scratch vectors are reused, so calls to Frame on one instance must
// not overlap.
Result<std::pair<layout::Grid, std::vector<int>>> Settle(const layout::Grid& g) {
  const layout::Map& m = g.Map;
  const int rows = m.Rows();
  if (rows < 1) return Fail(Errorf("%s: no rows", m.Name));
  const int columns = m.Columns();
  const int height = g.Height;
  std::vector<std::vector<int64_t>> keys(columns);
  for (int x = 0; x < columns; ++x) {
    for (int level = 0; level < height; ++level) {
      const int64_t led = m.At(rows - 1 - level, x);
      // Gaps are skipped, so keys above a gap move down: keys at levels 0 and 2 end up at levels 0
      // and 1.
      if (led >= 0) keys[x].push_back(led);
    }
  }
  std::string text;
  for (int level = height - 1; level >= 0; --level) {
    for (int x = 0; x < columns; ++x) {
      if (static_cast<int>(keys[x].size()) > level) {
        text += std::to_string(keys[x][level]);
        text += ' ';
      } else {
        text += "- ";
      }
    }
    text += '\n';
  }
  auto settled = TRY(layout::Parse(m.Name, text));
  auto grid = TRY(layout::New(settled, height));
  std::vector<int> counts(columns);
  for (int x = 0; x < columns; ++x) counts[x] = static_cast<int>(keys[x].size());
  return std::pair{std::move(grid), std::move(counts)};
}

Spread SpreadOf(std::string_view symmetry, std::string_view mapName) {
  if (symmetry == "off") return kFlat;
  if (symmetry == "centre") return kCentre;
  if (symmetry == "edges") return kEdges;
  // Any word other than the three above lands here and is decided by a substring of the map's
  // name.
  const std::string name = text::ToLower(mapName);
  for (std::string_view split : {"moonlander", "voyager", "ergodox"}) {
    if (name.find(split) != std::string::npos) return kCentre;
  }
  return kFlat;
}

Result<std::unique_ptr<Equaliser>> Equaliser::New(const layout::Map& m, const settings::Equaliser& s) {
  // Settle counts rows up from the last one, so a height above the map's row count would index a
  // row below 0.
  const int height = static_cast<int>(std::min<int64_t>(m.Rows(), s.Height));
  auto bar = TRY(layout::New(m, height));
  auto [grid, keys] = TRY(Settle(bar));
  std::string joined;
  for (size_t i = 0; i < s.Colours.size(); ++i) {
    if (i > 0) joined += ',';
    joined += s.Colours[i];
  }
  auto colours = TRY(bars::ParseColours(joined));
  const Spread spread = SpreadOf(s.Symmetry, m.Name);

  // Row colours are picked, not blended: row ℓ takes colour ⌊ℓ(n−1)/(H−1)⌋.
  const int h = grid.Height;
  const int n = static_cast<int>(colours.size());
  std::vector<rgb::Colour> rows(h);
  // With 4 rows and 3 colours the levels take colours 0, 0, 1 and 2; a single row skips the
  // division by h - 1.
  for (int level = 0; level < h; ++level)
    rows[level] = h < 2 ? colours[0] : colours[level * (n - 1) / (h - 1)];
  std::vector<int64_t> reserve = s.Reserve.value_or(std::vector<int64_t>{});

  std::optional<bars::Peaks> peaks;
  std::optional<rgb::Colour> marker;
  if (s.Peaks) {
    auto pc = TRY(bars::ParseColours(s.PeakColour));
    marker = pc.front();
    peaks.emplace(s.PeakHold, s.PeakFall);
  }
  bars::Renderer r(grid, nullptr, std::move(rows), std::move(reserve));
  if (marker) r.WithPeaks(*marker);
  // The grid is copied, not moved, because its column count is still read below.
  std::unique_ptr<Equaliser> eq(new Equaliser(grid, std::move(r)));
  eq->gain_ = s.Gain;
  eq->spread_ = spread;
  eq->keys_ = std::move(keys);
  eq->columns_ = grid.Columns();
  eq->pk = std::move(peaks);
  return eq;
}

bool Equaliser::Quiet() const {
  return std::none_of(levels.begin(), levels.end(), [](int l) { return l > 0; });
}

void Equaliser::Heights(std::span<const int> levels, std::vector<int>& rows) const {
  const int h = grid_.Height;
  rows.resize(levels.size());
  for (size_t b = 0; b < levels.size(); ++b) {
    // Rounds half a row up: at gain 1, level 11 gives 1 row and level 12 gives 2.
    const int r = static_cast<int>(std::floor(levels[b] * gain_ * 0.125 + 0.5));
    rows[b] = std::min(r, h);
  }
}

void Equaliser::SpreadOut(std::span<const int> rows, std::vector<int>& cols) const {
  if (spread_ == kFlat) {
    cols.assign(rows.begin(), rows.end());
    return;
  }
  const int c = columns_;
  const int bands = static_cast<int>(rows.size());
  cols.assign(c, 0);
  const double middle = (c - 1) / 2.0;  // in reals: an even count must not leave a column dark
  for (int x = 0; x < c; ++x) {
    // Six columns have their middle at 2.5, so k runs 2, 1, 0, 0, 1, 2; with three bands, kEdges
    // reverses that to 0, 1, 2, 2, 1, 0.
    const int k = static_cast<int>(std::abs(x - middle));
    const int band = spread_ == kCentre ? k : bands - k - 1;
    if (band >= 0 && band < bands) cols[x] = rows[band];
  }
}

void Equaliser::Frame(Clock::Mono now, bars::Frame& out) {
  Heights(levels, rows_);
  SpreadOut(rows_, cols_);
  const int h = grid_.Height;
  for (size_t x = 0; x < cols_.size() && x < keys_.size(); ++x) {
    // Scales the bar to the keys the column has, rounding to nearest: 2 keys at height 4 turn 3
    // rows into 2. This comes before the peaks, so markers follow the scaled heights.
    if (keys_[x] < h) cols_[x] = (keys_[x] * cols_[x] + h / 2) / h;
  }
  const std::vector<int>* peaks = nullptr;
  if (pk) {
    pk->Update(cols_, now, peaks_);
    peaks = &peaks_;
  }
  r_.Target(cols_, peaks, out);
}

}  // namespace glintry::engine::detail
