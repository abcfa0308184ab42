// Boards for the scene tests.
#pragma once

#include <cstdint>

#include "ambient/scene.h"

namespace glintry::ambient::testing {

// A board of rows × cols keys numbered row by row from 0.
inline Board full(int64_t rows, int64_t cols) {
  Board b;
  int64_t led = 0;
  for (int64_t r = 0; r < rows; ++r) {
    b.Cells.emplace_back();
    for (int64_t c = 0; c < cols; ++c) b.Cells.back().push_back(led++);
  }
  return b;
}

}  // namespace glintry::ambient::testing
