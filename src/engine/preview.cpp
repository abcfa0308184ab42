// Making and comparing previews.
#include "engine/preview.h"

namespace glintry::engine {

namespace {
constexpr char kNoKey = '-';  // a grid cell without a key
}  // namespace

// The sizes are compared first, which is cheap and lets the loop over Bands index both vectors
// safely.
bool EqualPreview(const Preview& a, const Preview& b) {
  if (a.Rows != b.Rows || a.Cols != b.Cols || a.Keys.size() != b.Keys.size() ||
      a.Bands.size() != b.Bands.size()) {
    return false;
  }
  if (a.Alerts != b.Alerts) return false;
  if (a.Off.size() != b.Off.size()) return false;
  for (const auto& [led, text] : a.Off) {
    auto it = b.Off.find(led);
    if (it == b.Off.end() || it->second != text) return false;
  }
  if (a.Keys != b.Keys) return false;
  for (size_t i = 0; i < a.Bands.size(); ++i) {
    if (!(a.Bands[i] == b.Bands[i])) return false;
  }
  return true;
}

namespace detail {

void ColourText(rgb::Colour c, std::string& out) {
  static constexpr char kHex[] = "0123456789abcdef";
  out.resize(7);
  out[0] = '#';
  // The high four bits give the first digit and the low four the second: 171 is 10 and 11, so
  // "ab".
  out[1] = kHex[c.R >> 4];
  out[2] = kHex[c.R & 15];
  out[3] = kHex[c.G >> 4];
  out[4] = kHex[c.G & 15];
  out[5] = kHex[c.B >> 4];
  out[6] = kHex[c.B & 15];
}

void RenderPreview(const layout::Grid& grid, const std::map<int64_t, int64_t>& off, const bars::Frame& frame,
                   Preview& out) {
  const layout::Map& m = grid.Map;
  const int rows = m.Rows();
  // The height is held between 0 and the map's rows, and the bottom rows are the ones drawn: with
  // 6 rows and a height of 4, rows 2 to 5.
  const int height = std::min(std::max(grid.Height, 0), rows);
  const int cols = rows > 0 ? m.Columns() : 0;
  out.Rows = height;
  out.Cols = cols;
  // Texts from the last frame survive the resize, so the loop must write every cell, also the
  // unlit ones.
  out.Keys.resize(static_cast<size_t>(height) * cols);
  size_t i = 0;
  for (int r = rows - height; r < rows; ++r) {
    const auto& row = m.Cells()[r];
    for (int x = 0; x < cols; ++x, ++i) {
      // A row shorter than the grid is filled up with cells without a key.
      const int64_t led = x < static_cast<int>(row.size()) ? row[x] : -1;
      std::string& key = out.Keys[i];
      if (led < 0) {
        key.clear();
        key.push_back(kNoKey);
      } else if (const rgb::Colour* c = frame.Find(led)) {
        ColourText(*c, key);
      } else {
        key.clear();
      }
    }
  }
  // Emptied first, or an LED that has gone dark would keep its old colour.
  out.Off.clear();
  for (const auto& [led, to] : off) {
    if (const rgb::Colour* c = frame.Find(led)) ColourText(*c, out.Off[led]);
  }
}

}  // namespace detail
}  // namespace glintry::engine
