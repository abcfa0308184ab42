// Tests of the bar grid.
#include "layout/grid.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace glintry::layout {
namespace {

// Makes grids from small maps with New and checks which height they get or why they are refused,
// then how LED turns a column and level into a key. A height of 0 lets New choose: one row less
// than the map has, but at least 1, so 7 rows give 6 and 1 row gives 1. Other heights must lie
// between 1 and the number of rows.
Map rowsMap(const char* name, int rows) {
  std::vector<std::vector<int64_t>> cells;
  for (int r = 0; r < rows; ++r) cells.push_back({r * 10, r * 10 + 1});
  return FromCells(name, cells).value();
}

TEST(Grid, Height) {
  struct Case {
    int rows, height, want;
  };
  const Case cases[] = {
      {7, 0, 6}, {1, 0, 1}, {2, 0, 1}, {4, 4, 4}, {4, 1, 1}, {4, 3, 3},
  };
  for (const auto& c : cases) {
    auto g = New(rowsMap("m", c.rows), c.height);
    ASSERT_TRUE(g.has_value()) << c.rows << " " << c.height << ": " << g.error().Message();
    EXPECT_EQ(g->Height, c.want) << c.rows << " " << c.height;
    EXPECT_EQ(g->Map.Rows(), c.rows);
  }
}

TEST(Grid, RefusesHeightsOutsideTheMap) {
  struct Case {
    int rows, height;
    std::string message;
  };
  const Case cases[] = {
      {4, 5, "height 5: the planck map has 4 rows"},
      {4, -1, "height -1: the planck map has 4 rows"},
      {1, 2, "height 2: the planck map has 1 rows"},
  };
  for (const auto& c : cases) {
    auto g = New(rowsMap("planck", c.rows), c.height);
    ASSERT_FALSE(g.has_value());
    EXPECT_EQ(g.error().Message(), c.message);
  }
}

TEST(Grid, LevelsCountUpFromTheBottom) {
  auto m = Parse("m", "0 1 2\n3 - 5\n6 7 8\n");
  ASSERT_TRUE(m.has_value());
  auto g = New(*m, 0);
  ASSERT_TRUE(g.has_value());
  ASSERT_EQ(g->Height, 2);
  EXPECT_EQ(g->Columns(), 3);
  struct Case {
    int x, level;
    int64_t led;
    bool lit;
  };
  const Case cases[] = {
      {0, 0, 6, true}, {2, 0, 8, true}, {0, 1, 3, true}, {1, 1, -1, false}, {2, 2, 2, true},
  };
  for (const auto& c : cases) {
    // Level 0 is the bottom map row. Level 2 lies above the bars' height of 2 but still inside the
    // map, so it finds the top row's key; a gap gives -1 and false.
    EXPECT_EQ(g->LED(c.x, c.level), std::make_pair(c.led, c.lit)) << c.x << "," << c.level;
  }
}

}  // namespace
}  // namespace glintry::layout
