// The keyboard library's built-in QMK boards: their list, LED maps and key geometry, and
// recognising a board by the name an OpenRGB server reports.
#pragma once

#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/files.h"
#include "base/json.h"
#include "qmk/shape.h"

namespace glintry::maps {

// One board of "boards.json".
struct Board {
  std::string ID;  // its map is ID + ".txt" in QMK(); also the id of its shape
  std::string Name;
  std::string QMK;                 // the keyboard's path in QMK's firmware tree
  std::vector<std::string> Match;  // further names the keyboard may report itself under
  int LEDs = 0;                    // from the board's shape; never read from or written to JSON

  // The library's shape of this board; the zero shape when there is none.
  qmk::Shape Shape() const;
};

constexpr auto JsonFields(std::type_identity<Board>) {
  return std::tuple{json::F("id", &Board::ID), json::F("name", &Board::Name), json::F("qmk", &Board::QMK),
                    json::F("match", &Board::Match)};
}

// "boards.json", the read-me and the 21 map texts, at the top of the tree.
const FileTree& QMK();
// Every board of "boards.json" in file order, each with LEDs from its shape; a new list every call.
std::vector<Board> Boards();
// The board that a reported keyboard name stands for: letters and digits only, compared whole
// and without regard to case with each board's name and other names.
std::pair<Board, bool> MatchQMK(std::string_view name);

}  // namespace glintry::maps
