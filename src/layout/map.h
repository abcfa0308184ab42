// Key maps: a named grid of LED numbers, its text format, and the built-in maps of a file tree.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"
#include "base/files.h"

namespace glintry::layout {

// A keyboard's LED map: rows from the top, cells from the left, each an LED number or -1.
// Every map that Parse or FromCells returns has at least one row, all rows of one length >= 1.
// Copies share the rows, which are never changed.
class Map {
 public:
  Map() = default;

  std::string Name;

  int Rows() const;
  int Columns() const;
  // The cell at (row, column); the caller keeps both inside the map.
  int64_t At(int row, int column) const { return (*cells_)[row][column]; }
  const std::vector<std::vector<int64_t>>& Cells() const { return *cells_; }
  // Every cell >= 0, row by row; a number standing in several cells is listed as often.
  std::vector<int64_t> LEDs() const;
  // The first LED number that occurs a second time in LEDs(), with true; 0 and false otherwise.
  std::pair<int64_t, bool> Duplicate() const;

 private:
  friend Result<Map> Parse(std::string_view name, std::string_view text);
  std::shared_ptr<const std::vector<std::vector<int64_t>>> cells_ =
      std::make_shared<const std::vector<std::vector<int64_t>>>();
};

// Reads the map text format. Errors: "%s:%d: %q is not an LED index or -", "%s: no rows", and a
// line longer than 64 KiB.
Result<Map> Parse(std::string_view name, std::string_view text);
// Writes the numbers in the text format and parses that (negative values become -1).
Result<Map> FromCells(std::string_view name, const std::vector<std::vector<int64_t>>& cells);

// Names of the top-level "*.txt" files of the tree without the ending, sorted.
std::vector<std::string> Builtin(const FileTree& fsys);
// Parses model + ".txt"; "no map for %q (have %v; or pass -map FILE)" when there is none.
Result<Map> Load(const FileTree& fsys, std::string_view model);
// The built-in map whose name occurs in the keyboard's reported name (blanks removed, lower case).
std::pair<std::string, bool> Detect(const FileTree& fsys, std::string_view keyboard);

}  // namespace glintry::layout
