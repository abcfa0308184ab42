// Key selections ("all", "home-row", "r3c4", "led:12-20", ...) resolved to the LED numbers of the
// keyboard in use, and colour words turned into "#rrggbb".
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <vector>

#include "base/error.h"
#include "base/json.h"

namespace glintry::keysel {

// A key that has an LED but no cell of the grid.
struct Off {
  int64_t LED = 0;
  int Row = 0;  // row of the nearest grid key, from 0
  int Col = 0;  // column of that key
  bool Thumb = false;

  friend bool operator==(const Off&, const Off&) = default;
};

constexpr auto JsonFields(std::type_identity<Off>) {
  return std::tuple{json::F("led", &Off::LED), json::F("row", &Off::Row), json::F("col", &Off::Col),
                    json::F("thumb", &Off::Thumb, json::kOmitEmpty)};
}

// The key map in use, flat: entry r * Cols + c is the LED in row r, column c, or -1.
struct Grid {
  int Rows = 0;
  int Cols = 0;
  std::vector<int64_t> LEDs;
  std::vector<keysel::Off> Off;
};

// The named colours, name to "#rrggbb".
const std::map<std::string, std::string, std::less<>>& Colours();

// The forms of selection words, for completion lists and help texts.
inline constexpr std::array<std::string_view, 18> Names = {
    "all",   "top-row",  "home-row", "bottom-row", "thumbs",  "left",
    "right", "top-left", "esc",      "top-right",  "row:N",   "col:N",
    "led:N", "rRcC",     "row:N-M",  "col:N-M",    "led:N-M", "rRcC-rRcC"};

// The LEDs that a comma-separated key selection names on this grid, ascending, each once; never
// empty without an error.
Result<std::vector<int64_t>> Keys(const Grid& g, std::string_view spec);

// The "#rrggbb" form of a colour name or a hexadecimal colour (with or without "#").
Result<std::string> Colour(std::string_view s);

}  // namespace glintry::keysel
