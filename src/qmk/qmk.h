// QMK keyboard definitions turned into LED maps: the keys of a layout grouped into a grid of the
// firmware's LED numbers.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/out.h"

namespace glintry::qmk {

// One physical key of a layout. A matrix position that the definition leaves out is (-1, -1).
struct Key {
  int64_t Row = -1;
  int64_t Col = -1;
  double X = 0;
  double Y = 0;
  double W = 0;
  double H = 0;
};

struct Layout {
  std::vector<Key> Keys;
};

// One RGB-matrix LED, in the firmware's LED order; HasMatrix is false for an LED under no key.
struct LED {
  bool HasMatrix = false;
  int64_t Row = 0;
  int64_t Col = 0;
};

struct Options {
  std::string Layout;  // empty: the default choice
  bool Inner = false;  // keep a split half's short inner column
};

struct Grid {
  std::vector<std::vector<int64_t>> Cells;  // rows top to bottom; -1 where there is no LED
  int Split = 0;                            // column where the right half begins; 0 for one piece

  // Writes the grid as LED map text, each header line as a "# " comment, in one write.
  Status Format(Out& w, const std::vector<std::string>& header) const;
  std::string Text(const std::vector<std::string>& header) const;
};

// Where Map put every key of the chosen layout.
struct Placement {
  std::string Layout;         // the layout used
  std::vector<Key> Keys;      // its keys, in layout order
  std::vector<int> Row;       // per key: its grid row, or -1 when it has no cell
  std::vector<int> Col;       // per key: its grid column, or -1
  std::vector<int64_t> LEDs;  // per key: the LED at its matrix position, or -1
  qmk::Grid Grid;
};

struct Keyboard {
  std::string Name;
  std::map<std::string, Layout> Layouts;  // by name, in byte order
  std::vector<LED> LEDs;
  bool Split = false;

  Result<qmk::Grid> Map(const Options& options) const;
  // Map, keeping where each key went (the key geometry tables are made from it).
  Result<Placement> Place(const Options& options) const;
};

// Decodes one definition, bare or wrapped as {"keyboards": {name: definition}}. `name` names the
// input in messages; text that is not JSON fails with the place ("<name>: line 3, column 7: ...").
Result<Keyboard> Parse(std::string_view input, std::string_view name = "keyboard.json");

}  // namespace glintry::qmk
