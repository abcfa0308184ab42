// Placing the named key LEDs of an OpenRGB keyboard on a full-size reference keyboard, for
// keyboards whose server gives no key matrix.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace glintry::keynames {

using Cells = std::vector<std::vector<int64_t>>;

// The reference name of an OpenRGB LED name ("Key: Left Ctrl" gives "left control"); a name that
// is no known key comes back cleaned (trimmed, lower case, single blanks, without "key:").
std::string Normalise(std::string_view name);

struct Matched {
  keynames::Cells Cells;  // the trimmed grid of LED numbers; empty when OK is false
  int Count = 0;          // the number of different LEDs placed
  bool OK = false;
};

// Places the LEDs named "Key: ..." (their position in `leds` is their LED number) on the reference
// keyboard. Fails when fewer than 20 LEDs, or fewer than half of the key names, find a place.
Matched Match(const std::vector<std::string>& leds);

// The grid without the columns and rows that hold no LED. Columns are counted by the first row; a
// shorter row reads as -1 where it ends.
Cells Trim(const Cells& cells);

}  // namespace glintry::keynames
