// Fuzz target: key-selection texts, colour words and OpenRGB key names from outside. Selections
// either fail with a message or give a sorted, non-empty list of LEDs that the grid holds; the
// key-name matcher places only LEDs that were named, in a grid it trimmed.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "keynames/keynames.h"
#include "keysel/keysel.h"

namespace {

using glintry::keysel::Grid;

// The moonlander's 7 x 14 map, and one split board's grid with off-grid thumb keys.
Grid moonlander() {
  const std::vector<std::vector<int64_t>> rows = {{0, 5, 10, 15, 20, 25, 29, 65, 61, 56, 51, 46, 41, 36},
                                                  {1, 6, 11, 16, 21, 26, 30, 66, 62, 57, 52, 47, 42, 37},
                                                  {2, 7, 12, 17, 22, 27, 31, 67, 63, 58, 53, 48, 43, 38},
                                                  {3, 8, 13, 18, 23, 28, -1, -1, 64, 59, 54, 49, 44, 39},
                                                  {4, 9, 14, 19, 24, -1, -1, -1, -1, 60, 55, 50, 45, 40},
                                                  {-1, -1, -1, -1, -1, 35, -1, -1, 71, -1, -1, -1, -1, -1},
                                                  {-1, -1, -1, -1, 32, 33, 34, 70, 69, 68, -1, -1, -1, -1}};
  Grid g{7, 14, {}, {}};
  for (const auto& r : rows) g.LEDs.insert(g.LEDs.end(), r.begin(), r.end());
  return g;
}

Grid split() {
  Grid g{3,
         4,
         {0, 1, 2, 3, 4, -1, 6, 7, 8, 9, 10, 11},
         {{20, 2, 1, true}, {21, 2, 2, true}, {9000000000000000000, 0, 3, false}}};
  return g;
}

void checkKeys(const Grid& g, std::string_view spec) {
  auto got = glintry::keysel::Keys(g, spec);
  if (!got) {
    if (got.error().Message().empty()) std::abort();
    return;
  }
  if (got->empty() || !std::is_sorted(got->begin(), got->end()) ||
      std::adjacent_find(got->begin(), got->end()) != got->end()) {
    std::abort();
  }
  std::set<int64_t> known(g.LEDs.begin(), g.LEDs.end());
  for (const auto& o : g.Off) known.insert(o.LED);
  for (int64_t led : *got) {
    if (led < 0 || !known.contains(led)) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const Grid grids[] = {moonlander(), split(), Grid{}};
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  for (const Grid& g : grids) checkKeys(g, input);

  if (auto c = glintry::keysel::Colour(input); c && (c->size() != 7 || (*c)[0] != '#')) std::abort();

  // The input's lines as the LED names of one keyboard.
  std::vector<std::string> names;
  for (size_t at = 0; at <= input.size();) {
    size_t end = input.find('\n', at);
    if (end == std::string_view::npos) end = input.size();
    names.emplace_back(input.substr(at, end - at));
    at = end + 1;
  }
  for (const auto& n : names) {
    // Normalising a reference name again changes nothing, unless it still begins with a prefix.
    std::string once = glintry::keynames::Normalise(n);
    if (!once.starts_with("key:") && glintry::keynames::Normalise(once) != once) std::abort();
  }
  auto m = glintry::keynames::Match(names);
  if (m.Count < 0 || m.Count > static_cast<int>(names.size())) std::abort();
  if (m.OK != !m.Cells.empty()) std::abort();
  for (const auto& row : m.Cells) {
    if (row.size() != m.Cells[0].size()) std::abort();
    for (int64_t led : row) {
      if (led < -1 || led >= static_cast<int64_t>(names.size())) std::abort();
    }
  }
  if (glintry::keynames::Trim(m.Cells) != m.Cells) std::abort();

  // The bytes as a ragged grid for Trim: a line a row, each byte a cell of -1 to 3.
  std::vector<std::vector<int64_t>> cells(1);
  for (unsigned char b : input) {
    if (b == '\n') {
      cells.emplace_back();
    } else {
      cells.back().push_back(static_cast<int64_t>(b % 5) - 1);
    }
  }
  auto trimmed = glintry::keynames::Trim(cells);
  for (const auto& row : trimmed) {
    if (row.size() != trimmed[0].size() ||
        std::none_of(row.begin(), row.end(), [](int64_t v) { return v >= 0; })) {
      std::abort();
    }
  }
  return 0;
}
