// The window's live copy of the keyboard: a composed frame as colour texts on the key grid.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <tuple>
#include <type_traits>
#include <vector>

#include "bars/frame.h"
#include "base/json.h"
#include "layout/grid.h"

namespace glintry::engine {

struct Preview {
  int64_t Rows = 0;
  int64_t Cols = 0;
  // Rows × Cols texts, row by row from the top: "#rrggbb" lit, "" unlit, "-" no key.
  std::vector<std::string> Keys;
  // Lit off-grid LEDs and their "#rrggbb".
  std::map<int64_t, std::string> Off;
  std::vector<double> Bands;
  std::vector<std::string> Alerts;
};

constexpr auto JsonFields(std::type_identity<Preview>) {
  using P = Preview;
  return std::tuple{json::F("rows", &P::Rows),
                    json::F("cols", &P::Cols),
                    json::F("keys", &P::Keys),
                    json::F("off", &P::Off, json::kOmitEmpty),
                    json::F("bands", &P::Bands, json::kOmitEmpty),
                    json::F("alerts", &P::Alerts, json::kOmitEmpty)};
}

// Whether two previews show the same (Off compared as a set; bands compared exactly, so a level
// that is not a number never equals).
bool EqualPreview(const Preview& a, const Preview& b);

namespace detail {
// Lays `frame` out on the key grid (every row of the map) into `out`, reusing its storage; `off`
// maps each off-grid LED to the grid LED whose colour it copies.
void RenderPreview(const layout::Grid& grid, const std::map<int64_t, int64_t>& off, const bars::Frame& frame,
                   Preview& out);
// "#rrggbb" into `out`, reusing its storage.
void ColourText(rgb::Colour c, std::string& out);
}  // namespace detail

}  // namespace glintry::engine
