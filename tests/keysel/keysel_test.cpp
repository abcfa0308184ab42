// Key selections on real key maps, and colour words.
#include "keysel/keysel.h"

#include <gtest/gtest.h>

#include <limits>
#include <numeric>

#include "base/format.h"
#include "layout/map.h"
#include "maps/internal.h"

namespace glintry::keysel {
namespace {

using LEDs = std::vector<int64_t>;

// Lays the rows end to end, so the key at row r, column c sits at index r * Cols + c. Off stays
// empty, which is why "thumbs" and "bottom-row" expect the same LEDs on this board.
Grid fromMap(const layout::Map& m) {
  Grid g{m.Rows(), m.Columns(), {}, {}};
  for (const auto& row : m.Cells()) g.LEDs.insert(g.LEDs.end(), row.begin(), row.end());
  return g;
}

Grid moonlander() {
  auto m = layout::Load(maps::internal::FS(), "moonlander");
  EXPECT_TRUE(m.has_value());
  return fromMap(*m);
}

// Both ends are included: range(36, 47) holds 12 numbers. The size is computed as to - from + 1,
// so to must not be more than one below from.
LEDs range(int64_t from, int64_t to) {
  LEDs out(to - from + 1);
  std::iota(out.begin(), out.end(), from);
  return out;
}

// The word must be given as the message shows it, trimmed and in lower case. The comparison is on
// the whole text, so a change in the hint breaks each case that uses it.
std::string unknown(std::string_view word) {
  return Sprintf(
      "%q isn't a key glintry knows: try all, top-row, home-row, row:2, r3c4, r1c2-r1c5, led:12 or esc",
      word);
}

// Takes the size the grid claims, not the number of LEDs it holds.
std::string offBoard(std::string_view word, int rows, int cols) {
  return Sprintf("%q is off this %d × %d keyboard", word, rows, cols);
}

TEST(Keys, ResolvesEveryWordOnTheMoonlander) {
  const Grid g = moonlander();
  ASSERT_EQ(g.Rows, 7);
  ASSERT_EQ(g.Cols, 14);
  LEDs left, right;
  for (int r = 0; r < g.Rows; ++r) {
    for (int c = 0; c < g.Cols; ++c) {
      // A negative cell is a gap without a key. Column 7 is half of 14, so columns 0 to 6 make up
      // the left side.
      if (int64_t led = g.LEDs[r * g.Cols + c]; led >= 0) (c < 7 ? left : right).push_back(led);
    }
  }
  // The walk above goes row by row while this board numbers its LEDs down the columns (column 1 is
  // 0 to 4). Keys answers in ascending order, so the expected lists need sorting before they can
  // match.
  std::sort(left.begin(), left.end());
  std::sort(right.begin(), right.end());
  struct Case {
    std::string spec;
    LEDs want;
  };
  // Ranges may run backwards and are cut to the board: "r3c4-r1c2" covers rows 1 to 3 and columns
  // 2 to 4, and "col:0-1" leaves just column 1. Numbers too long for 64 bits are cut the same way
  // instead of failing. Words joined by commas give a union, so the second "esc" adds nothing.
  const Case cases[] = {
      {"all", range(0, 71)},
      {"ALL", range(0, 71)},
      {"top-row", {0, 5, 10, 15, 20, 25, 29, 36, 41, 46, 51, 56, 61, 65}},
      {"Top-Row", {0, 5, 10, 15, 20, 25, 29, 36, 41, 46, 51, 56, 61, 65}},
      {"home-row", {2, 7, 12, 17, 22, 27, 31, 38, 43, 48, 53, 58, 63, 67}},
      {"bottom-row", {32, 33, 34, 68, 69, 70}},
      {"esc", {0}},
      {"top-left", {0}},
      {"top-right", {36}},
      {"thumbs", {32, 33, 34, 68, 69, 70}},
      {"left", left},
      {"right", right},
      {"left,right", range(0, 71)},
      {"r1c1", {0}},
      {"R3C4", {17}},
      {"r3c4-r1c2", {5, 6, 7, 10, 11, 12, 15, 16, 17}},
      {"r0c1-r2c1", {0, 1}},
      {"row:2-1", {0,  1,  5,  6,  10, 11, 15, 16, 20, 21, 25, 26, 29, 30,
                   36, 37, 41, 42, 46, 47, 51, 52, 56, 57, 61, 62, 65, 66}},
      {"row:1-99999999999999999999999", range(0, 71)},
      {"col:14", {36, 37, 38, 39, 40}},
      {"col:0-1", {0, 1, 2, 3, 4}},
      {"led:70-999", {70, 71}},
      {"led:3", {3}},
      {"led:71-0", range(0, 71)},
      {"led:0-99999999999999999999999999999999", range(0, 71)},
      {"r1c1-r99999999999999999999999c99999999999999999999", range(0, 71)},
      {"esc, LED:5 ,esc", {0, 5}},
      {"\tesc\n", {0}},
  };
  for (const auto& c : cases) {
    auto got = Keys(g, c.spec);
    // The assertion has to come before the result is dereferenced. The error is only read when the
    // check fails, so streaming it does no harm on success.
    ASSERT_TRUE(got.has_value()) << c.spec << ": " << got.error().Message();
    EXPECT_EQ(*got, c.want) << c.spec;
  }
}

TEST(Keys, RefusesUnknownWordsAndWordsOffTheBoard) {
  const Grid g = moonlander();
  struct Case {
    std::string spec;
    std::string want;
  };
  // A word that doesn't parse is unknown; one that parses but meets no key is off the board.
  // "row:0" alone is therefore refused, though a range starting at 0 is cut to fit, and
  // "row:8-..." fails because the whole range lies below row 7. One bad word refuses the whole
  // selection, and the message names that word alone.
  const Case cases[] = {
      {"", unknown("")},
      {"esc,", unknown("")},
      {"esc,,all", unknown("")},
      {"r3", unknown("r3")},
      {"row:", unknown("row:")},
      {"row:1-", unknown("row:1-")},
      {"rows:1", unknown("rows:1")},
      {"led:-1", unknown("led:-1")},
      {"r1c1-", unknown("r1c1-")},
      {"row:١", unknown("row:١")},  // only ASCII digits count
      {"Bogus, esc", unknown("bogus")},
      {"esc, nope", unknown("nope")},
      {"col:15", offBoard("col:15", 7, 14)},
      {"row:0", offBoard("row:0", 7, 14)},
      {"r0c1", offBoard("r0c1", 7, 14)},
      {"r8c1", offBoard("r8c1", 7, 14)},
      {"led:72", offBoard("led:72", 7, 14)},
      {"led:99999999999999999999999", offBoard("led:99999999999999999999999", 7, 14)},
      {"row:8-99999999999999999999999", offBoard("row:8-99999999999999999999999", 7, 14)},
      {"esc, col:15", offBoard("col:15", 7, 14)},
  };
  for (const auto& c : cases) {
    auto got = Keys(g, c.spec);
    ASSERT_FALSE(got.has_value()) << c.spec;
    EXPECT_EQ(got.error().Message(), c.want) << c.spec;
  }
}

TEST(Keys, EmptyGridReachesOnlyOffGridKeys) {
  Grid empty;
  // These words all parse, so with no keys to meet they must give the off-board message and not
  // the unknown one.
  for (std::string_view word : {"all", "top-row", "home-row", "bottom-row", "thumbs", "left", "right", "esc",
                                "top-left", "top-right", "row:1", "col:1", "led:0", "r1c1", "r1c1-r2c2"}) {
    auto got = Keys(empty, word);
    ASSERT_FALSE(got.has_value()) << word;
    EXPECT_EQ(got.error().Message(), offBoard(word, 0, 0));
  }
  Grid offOnly{0, 0, {}, {{7, 0, 0, true}}};
  // The fallback to an empty list turns a refusal into a failed comparison, so no error is ever
  // dereferenced.
  EXPECT_EQ(Keys(offOnly, "all").value_or(LEDs{}), LEDs{7});
  EXPECT_EQ(Keys(offOnly, "thumbs").value_or(LEDs{}), LEDs{7});
  EXPECT_EQ(Keys(offOnly, "led:7").value_or(LEDs{}), LEDs{7});
  EXPECT_EQ(Keys(offOnly, "right").value_or(LEDs{}), LEDs{7});  // column 0 >= 0 / 2
  // Half of 0 columns is 0, and column 0 is not below it, so the left side has nothing to offer
  // and is refused.
  EXPECT_FALSE(Keys(offOnly, "left").has_value());
}

TEST(Keys, OffGridKeysJoinTheirSide) {
  // A 4 x 12 grid numbered row by row, with one thumb key LED 90 nearest to row 2, column 3.
  Grid g{4, 12, range(0, 47), {{90, 2, 3, true}}};
  EXPECT_EQ(Keys(g, "thumbs").value_or(LEDs{}), LEDs{90});
  // Column 3 is below 12 / 2 = 6, so the thumb key counts as left and must be absent from the
  // right.
  auto left = Keys(g, "left").value_or(LEDs{});
  EXPECT_TRUE(std::find(left.begin(), left.end(), 90) != left.end());
  auto right = Keys(g, "right").value_or(LEDs{});
  EXPECT_TRUE(std::find(right.begin(), right.end(), 90) == right.end());
  EXPECT_EQ(Keys(g, "led:90").value_or(LEDs{}), LEDs{90});
  // The 48 grid cells plus the one off-grid key.
  EXPECT_EQ(Keys(g, "all").value_or(LEDs{}).size(), 49u);
  // Off-grid keys that are no thumbs leave "thumbs" to the bottom row.
  g.Off[0].Thumb = false;
  // The last of four rows starts at 3 * 12 = 36.
  EXPECT_EQ(Keys(g, "thumbs").value_or(LEDs{}), range(36, 47));
  // With an odd number of columns the middle column is "right".
  Grid odd{1, 3, {0, 1, 2}, {}};
  EXPECT_EQ(Keys(odd, "left").value_or(LEDs{}), LEDs{0});
  EXPECT_EQ(Keys(odd, "right").value_or(LEDs{}), (LEDs{1, 2}));
  // Fewer than three rows have no home row.
  Grid two{2, 2, {0, 1, 2, 3}, {}};
  EXPECT_EQ(Keys(two, "home-row").error().Message(), offBoard("home-row", 2, 2));
}

TEST(Keys, NeverReadsPastAShortLEDList) {
  // A grid that claims more cells than it holds.
  Grid g{3, 3, {0, 1}, {}};
  EXPECT_EQ(Keys(g, "all").value_or(LEDs{}), (LEDs{0, 1}));
  // The ninth cell is inside the claimed 3 x 3 but past the two LEDs held, so it must be refused,
  // not read.
  EXPECT_FALSE(Keys(g, "r3c3").has_value());
  // Multiplying the two negative sizes gives 10, so looking at the product alone would not expose
  // this grid.
  Grid negative{-2, -5, {0, 1}, {}};
  EXPECT_FALSE(Keys(negative, "all").has_value());
  EXPECT_FALSE(Keys(negative, "row:1-9223372036854775807").has_value());
}

TEST(Keys, WorkIsBoundedByTheLEDList) {
  // A grid claiming the largest size but holding four cells resolves in the time of four cells.
  Grid g{std::numeric_limits<int>::max(), std::numeric_limits<int>::max(), {0, 1, 2, 3}, {}};
  for (std::string_view word :
       {"all", "bottom-row", "thumbs", "left", "right", "top-right", "row:1-9223372036854775807",
        "col:1-9223372036854775807", "led:0-9", "r1c1-r9223372036854775807c9223372036854775807"}) {
    // Some of these words may be refused, as the claimed bottom row lies far beyond the four cells
    // held. What counts is that each call returns, and that a success is never an empty list.
    auto got = Keys(g, word);
    if (got) {
      EXPECT_FALSE(got->empty()) << word;
    }
  }
  EXPECT_EQ(Keys(g, "all").value_or(LEDs{}), (LEDs{0, 1, 2, 3}));
  // The four cells all fall in the first claimed row, in columns 1 to 4, so the column range takes
  // them all.
  EXPECT_EQ(Keys(g, "col:1-9223372036854775807").value_or(LEDs{}), (LEDs{0, 1, 2, 3}));
}

TEST(Keys, HugeRangesStayBoundedByTheGrid) {
  // Ranges as wide as the numbers allow resolve in the grid's own time (a loop over the numbers
  // would never end).
  Grid g{2, 2, {0, 1, 2, 3}, {{9223372036854775807, 0, 0, false}}};
  // The range's upper end is included and is the largest 64-bit number, so stepping one past it
  // would overflow.
  EXPECT_EQ(Keys(g, "led:0-9223372036854775807").value_or(LEDs{}), (LEDs{0, 1, 2, 3, 9223372036854775807}));
  EXPECT_EQ(Keys(g, "led:9223372036854775807").value_or(LEDs{}), (LEDs{9223372036854775807}));
  // Row and column ranges pick grid cells only: the off-grid key is missing here although its
  // nearest cell is row 0, column 0.
  EXPECT_EQ(Keys(g, "row:0-9223372036854775807").value_or(LEDs{}), (LEDs{0, 1, 2, 3}));
  EXPECT_EQ(Keys(g, "col:9223372036854775807-1").value_or(LEDs{}), (LEDs{0, 1, 2, 3}));
  // The corners are given crosswise, and the second column number is one more than 64 signed bits
  // can hold.
  EXPECT_EQ(Keys(g, "r9223372036854775807c1-r1c9223372036854775808").value_or(LEDs{}), (LEDs{0, 1, 2, 3}));
}

TEST(Off, WritesThumbOnlyWhenSet) {
  EXPECT_EQ(json::Write(Off{90, 2, 3, false}), R"({"led":90,"row":2,"col":3})");
  EXPECT_EQ(json::Write(Off{90, 2, 3, true}), R"({"led":90,"row":2,"col":3,"thumb":true})");
  // The key "LED" in capitals still fills the field that is written as "led", so reading ignores
  // the case of names.
  Off read;
  ASSERT_TRUE(json::Read(R"({"LED": 7, "row": 1, "col": 0, "thumb": true})", read).has_value());
  EXPECT_EQ(read, (Off{7, 1, 0, true}));
}

TEST(Colour, NamesAndHexadecimalColours) {
  struct Case {
    std::string in;
    std::string want;
  };
  // Outer blanks go, letters become lower case and the leading # is optional. The result has the #
  // in each case, for names as well.
  const Case ok[] = {
      {"  Red ", "#ff3b30"},  {"off", "#000000"},   {"FF7A00", "#ff7a00"},
      {"#FF7A00", "#ff7a00"}, {"white", "#f4f6f4"}, {" #a855F7\t", "#a855f7"},
  };
  for (const auto& c : ok) {
    auto got = Colour(c.in);
    ASSERT_TRUE(got.has_value()) << c.in;
    EXPECT_EQ(*got, c.want) << c.in;
  }
  // Here want is the word quoted in the message: trimmed and in lower case, with its # signs kept.
  // At most one # is accepted, and exactly six digits, so the three- and eight-digit forms are
  // refused.
  const Case bad[] = {
      {"##ff7a00", "##ff7a00"}, {"#f70", "#f70"}, {"", ""}, {" Mauve ", "mauve"}, {"#ff7a00ff", "#ff7a00ff"}};
  for (const auto& c : bad) {
    auto got = Colour(c.in);
    ASSERT_FALSE(got.has_value()) << c.in;
    EXPECT_EQ(
        got.error().Message(),
        Sprintf(
            "%q isn't a colour: use #rrggbb or one of red, amber, orange, green, blue, cyan, purple, pink, "
            "white, off",
            c.want));
  }
  // A new colour name has to change this count and the list in the message above.
  EXPECT_EQ(Colours().size(), 10u);
  for (const auto& [name, hex] : Colours()) EXPECT_EQ(Colour(name).value_or(""), hex);
}

}  // namespace
}  // namespace glintry::keysel
