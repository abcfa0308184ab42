// Switch-matrix positions to LED numbers for the boards whose key presses light keys.
#include <array>

#include "zsa/board.h"

namespace glintry::zsa {
namespace {

// Turns a switch-matrix position into the number of the LED under it. LED picks a board's table by
// name through matrixOf, checks the position against the size both tables share, and reads one
// cell.
constexpr int kRows = 12;
constexpr int kColumns = 7;
constexpr int kNone = -1;
using Matrix = std::array<std::array<int, kColumns>, kRows>;

// Rows 0 to 5 hold LEDs 0 to 35, rows 6 to 11 hold 36 to 71. The second half counts from the last
// column back: row 6 runs from 65 down to 36.
constexpr Matrix kMoonlander = {{
    {0, 5, 10, 15, 20, 25, 29},
    {1, 6, 11, 16, 21, 26, 30},
    {2, 7, 12, 17, 22, 27, 31},
    {3, 8, 13, 18, 23, 28, kNone},
    {4, 9, 14, 19, 24, kNone, kNone},
    {32, 33, 34, 35, kNone, kNone, kNone},
    {65, 61, 56, 51, 46, 41, 36},
    {66, 62, 57, 52, 47, 42, 37},
    {67, 63, 58, 53, 48, 43, 38},
    {kNone, 64, 59, 54, 49, 44, 39},
    {kNone, kNone, 60, 55, 50, 45, 40},
    {kNone, kNone, kNone, 71, 70, 69, 68},
}};

constexpr Matrix kVoyager = {{
    {kNone, 0, 1, 2, 3, 4, 5},
    {kNone, 6, 7, 8, 9, 10, 11},
    {kNone, 12, 13, 14, 15, 16, 17},
    {kNone, 18, 19, 20, 21, 22, kNone},
    {kNone, kNone, kNone, kNone, 23, kNone, kNone},
    {24, 25, kNone, kNone, kNone, kNone, kNone},
    {26, 27, 28, 29, 30, 31, kNone},
    {32, 33, 34, 35, 36, 37, kNone},
    {38, 39, 40, 41, 42, 43, kNone},
    {kNone, 45, 46, 47, 48, 49, kNone},
    {kNone, kNone, 44, kNone, kNone, kNone, kNone},
    {kNone, kNone, kNone, kNone, kNone, 50, 51},
}};

const Matrix* matrixOf(std::string_view board) {
  if (board == "moonlander") return &kMoonlander;
  if (board == "voyager") return &kVoyager;
  return nullptr;
}

}  // namespace

std::optional<int> LED(std::string_view board, int row, int column) {
  const Matrix* m = matrixOf(board);
  // The range check must come before the lookup, since std::array's operator[] checks nothing. LED
  // 0 is a real result, so callers test the optional, not the number.
  if (m == nullptr || row < 0 || row >= kRows || column < 0 || column >= kColumns) return std::nullopt;
  int led = (*m)[row][column];
  if (led == kNone) return std::nullopt;
  return led;
}

}  // namespace glintry::zsa
