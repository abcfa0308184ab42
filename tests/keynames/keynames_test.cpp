// OpenRGB key names placed on the reference keyboard.
#include "keynames/keynames.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace glintry::keynames {
namespace {

// Checks the way from LED names to a grid of keys. Normalise brings the many spellings of a key to
// one reference name, Match places a list of names on a grid whose cells hold positions in that
// list, with -1 where there is no LED, and Trim drops rows and columns that hold only -1. The
// helpers fullSize and indexOf supply a keyboard's names and the positions expected in the cells,
// so the checks don't depend on fixed LED numbers.
TEST(Normalise, GivesReferenceNames) {
  struct Case {
    std::string in;
    std::string want;
  };
  // The prefix is dropped in any letter case, runs of spaces shrink to one, and short forms are
  // spelled out: "  KEY:   Left    Ctrl  " becomes "left control". "Num" before a digit means the
  // number pad, yet "Num Lock" must stay a key of its own. A name without the prefix is still
  // normalised, and a bare prefix gives an empty string.
  const Case cases[] = {
      {"Key: Escape", "escape"},
      {"  KEY:   Left    Ctrl  ", "left control"},
      {"Key: Num Lock", "num lock"},
      {"Key: Numlock", "num lock"},
      {"Key: Number Pad Decimal", "number pad ."},
      {"Key: Keypad Del", "number pad ."},
      {"Key: Numpad Enter", "number pad enter"},
      {"Key: Numpad 5", "number pad 5"},
      {"Key: Num 5", "number pad 5"},
      {"Key: KP5", "number pad 5"},
      {"Key: Keypad 5", "number pad 5"},
      {"Key: Num Pad Period", "number pad ."},
      {"Key: Number Pad 5", "number pad 5"},
      {"Key: Fn", "right fn"},
      {"Key: #", "iso #"},
      {"Key: \\ (ISO)", "iso \\"},
      {"Key: \\ (ANSI)", "\\"},
      {"Key: Tilde", "`"},
      {"Key: Media Play/Pause", "media play/pause"},
      {"Key: A", "a"},
      {"Key: F5", "f5"},
      {"Left Control", "left control"},
      {"Key:", ""},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(Normalise(c.in), c.want) << c.in;
}

// The LED names of a full-size keyboard, one name for each reference key, in reading order.
std::vector<std::string> fullSize(bool numPad = true, bool iso = false) {
  // These 86 names are shared by both layouts. One ANSI backslash makes 87, and the 17 number pad
  // keys bring the full ANSI keyboard to 104.
  std::vector<std::string> names = {"Escape",
                                    "F1",
                                    "F2",
                                    "F3",
                                    "F4",
                                    "F5",
                                    "F6",
                                    "F7",
                                    "F8",
                                    "F9",
                                    "F10",
                                    "F11",
                                    "F12",
                                    "Print Screen",
                                    "Scroll Lock",
                                    "Pause/Break",
                                    "`",
                                    "1",
                                    "2",
                                    "3",
                                    "4",
                                    "5",
                                    "6",
                                    "7",
                                    "8",
                                    "9",
                                    "0",
                                    "-",
                                    "=",
                                    "Backspace",
                                    "Insert",
                                    "Home",
                                    "Page Up",
                                    "Tab",
                                    "Q",
                                    "W",
                                    "E",
                                    "R",
                                    "T",
                                    "Y",
                                    "U",
                                    "I",
                                    "O",
                                    "P",
                                    "[",
                                    "]",
                                    "Delete",
                                    "End",
                                    "Page Down",
                                    "Caps Lock",
                                    "A",
                                    "S",
                                    "D",
                                    "F",
                                    "G",
                                    "H",
                                    "J",
                                    "K",
                                    "L",
                                    ";",
                                    "'",
                                    "Enter",
                                    "Left Shift",
                                    "Z",
                                    "X",
                                    "C",
                                    "V",
                                    "B",
                                    "N",
                                    "M",
                                    ",",
                                    ".",
                                    "/",
                                    "Right Shift",
                                    "Up Arrow",
                                    "Left Control",
                                    "Left Windows",
                                    "Left Alt",
                                    "Space",
                                    "Right Alt",
                                    "Right Fn",
                                    "Menu",
                                    "Right Control",
                                    "Left Arrow",
                                    "Down Arrow",
                                    "Right Arrow"};
  // ISO has the hash key in place of the ANSI backslash and one more key beside the left shift, so
  // it comes to one name more than ANSI: 88 without the number pad.
  names.push_back(iso ? "# (ISO)" : "\\ (ANSI)");
  if (iso) names.push_back("\\ (ISO)");
  if (numPad) {
    for (const char* k :
         {"Num Lock", "Number Pad /", "Number Pad *", "Number Pad -", "Number Pad 7", "Number Pad 8",
          "Number Pad 9", "Number Pad +", "Number Pad 4", "Number Pad 5", "Number Pad 6", "Number Pad 1",
          "Number Pad 2", "Number Pad 3", "Number Pad Enter", "Number Pad 0", "Number Pad ."}) {
      names.push_back(k);
    }
  }
  // The prefix marks an LED as a key; names added later without it, such as "Logo", are not
  // counted as keys.
  for (auto& n : names) n = "Key: " + n;
  return names;
}

// Gives the first position of the name. For a name that isn't there it gives the list's length,
// which is no LED's position, so a misspelt name fails the comparison instead of matching an empty
// cell's -1.
int64_t indexOf(const std::vector<std::string>& names, std::string_view name) {
  return std::find(names.begin(), names.end(), "Key: " + std::string(name)) - names.begin();
}

TEST(Match, PlacesAFullSizeKeyboard) {
  auto names = fullSize();
  names.insert(names.begin(), "Logo");  // LEDs that are no keys take no part
  ASSERT_GE(names.size(), 104u);
  Matched m = Match(names);
  ASSERT_TRUE(m.OK);
  // With the logo there are 105 names, of which 104 are counted. The logo comes first, so every
  // key's position moves up by one: the cells must hold positions in the whole list, not among the
  // keys alone.
  EXPECT_EQ(m.Count, int(names.size()) - 1);
  ASSERT_EQ(m.Cells.size(), 6u);
  ASSERT_EQ(m.Cells[0].size(), 22u);
  const int64_t space = indexOf(names, "Space");
  // A wide key repeats its LED in each cell it covers; the space bar takes seven.
  EXPECT_EQ(std::count(m.Cells[5].begin(), m.Cells[5].end(), space), 7);
  EXPECT_EQ(m.Cells[0][0], indexOf(names, "Escape"));
  // The gap between Escape and F1 stays in the grid, because other rows have keys in that column.
  EXPECT_EQ(m.Cells[0][1], -1);
  EXPECT_EQ(m.Cells[4][1], indexOf(names, "Left Shift"));  // no ISO backslash: the shift spreads
  EXPECT_EQ(m.Cells[3][12], indexOf(names, "Enter"));
  EXPECT_EQ(m.Cells[5][21], indexOf(names, "Number Pad Enter"));
  EXPECT_EQ(m.Cells[5][11],
            indexOf(names, "Right Fn"));  // no right windows key: the first alternative left out
}

TEST(Match, KeepsEighteenColumnsWithoutANumberPad) {
  auto names = fullSize(false);
  Matched m = Match(names);
  ASSERT_TRUE(m.OK);
  ASSERT_EQ(m.Cells.size(), 6u);
  // The number pad takes the last four of the 22 columns. Without it they are empty and dropped,
  // and the arrow keys end the grid at column 17.
  ASSERT_EQ(m.Cells[0].size(), 18u);
  EXPECT_EQ(m.Cells[1][14], indexOf(names, "Backspace"));
  EXPECT_EQ(m.Cells[5][14], indexOf(names, "Right Control"));
  EXPECT_EQ(m.Cells[5][17], indexOf(names, "Right Arrow"));
}

TEST(Match, IsoHashTakesTheEnterCell) {
  auto iso = fullSize(false, true);
  Matched m = Match(iso);
  ASSERT_TRUE(m.OK);
  // Enter spreads over columns 12 to 14 when there is no hash key. Here the hash takes column 12,
  // and Enter keeps the other two.
  EXPECT_EQ(m.Cells[3][12], indexOf(iso, "# (ISO)"));
  EXPECT_EQ(m.Cells[3][13], indexOf(iso, "Enter"));
  EXPECT_EQ(m.Cells[3][14], indexOf(iso, "Enter"));
  // The ISO backslash takes this cell, which the left shift fills on an ANSI keyboard.
  EXPECT_EQ(m.Cells[4][1], indexOf(iso, "\\ (ISO)"));
  Matched ansi = Match(fullSize(false));
  for (int c : {12, 13, 14}) EXPECT_EQ(ansi.Cells[3][c], indexOf(fullSize(false), "Enter"));
}

TEST(Match, NeedsTwentyLEDsAndHalfTheKeys) {
  const std::vector<std::string> twenty = {
      "Key: A", "Key: B", "Key: C", "Key: D", "Key: E", "Key: F", "Key: G", "Key: H", "Key: I", "Key: J",
      "Key: K", "Key: L", "Key: M", "Key: N", "Key: O", "Key: P", "Key: Q", "Key: R", "Key: S", "Key: T"};
  // One below the minimum of twenty: even with each name recognised there is no match. Count still
  // says how many were found, while the cells stay empty.
  auto nineteen = std::vector<std::string>(twenty.begin(), twenty.end() - 1);
  Matched m = Match(nineteen);
  EXPECT_FALSE(m.OK);
  EXPECT_EQ(m.Count, 19);
  EXPECT_TRUE(m.Cells.empty());

  auto forty = twenty;
  // These carry the key prefix but aren't on the reference keyboard, so they raise the number of
  // keys without raising Count. Twenty of forty is exactly half, which is enough.
  for (int i = 0; i < 20; ++i) forty.push_back("Key: Media " + std::to_string(i));
  m = Match(forty);
  EXPECT_TRUE(m.OK);
  EXPECT_EQ(m.Count, 20);

  auto fortyOne = forty;
  // The prefix counts in lower case too, so this is a forty-first key. Twenty of 41 falls just
  // below half, and the match is refused.
  fortyOne.push_back("key: unknown");
  m = Match(fortyOne);
  EXPECT_FALSE(m.OK);
  EXPECT_EQ(m.Count, 20);
  EXPECT_TRUE(m.Cells.empty());
}

TEST(Match, TheLowerOfTwoEqualNamesWins) {
  auto names = fullSize(false);
  names.push_back("Key: A");  // a second LED named A, counted among the keys but never placed
  Matched m = Match(names);
  ASSERT_TRUE(m.OK);
  // indexOf finds the first "Key: A", so this fails if the later LED takes the cell over.
  EXPECT_EQ(m.Cells[3][1], indexOf(names, "A"));
  // The list has 88 names and Count is 87: the second A adds nothing to the keys found.
  EXPECT_EQ(m.Count, int(names.size()) - 1);
}

TEST(Trim, DropsEmptyRowsAndColumns) {
  // The middle row and the first column are empty and go. The -1 beside the 3 stays, since the 5
  // below it keeps that column.
  EXPECT_EQ(Trim({{-1, 3, -1}, {-1, -1, -1}, {-1, 4, 5}}), (Cells{{3, -1}, {4, 5}}));
  // A grid with nothing in it becomes one with no rows at all, not rows of no width, so callers
  // can test it with empty().
  EXPECT_EQ(Trim({{-1, -1}, {-1, -1}}), Cells{});
  EXPECT_EQ(Trim({}), Cells{});
  // A row shorter than the first reads as -1 where it ends; one longer is cut to the first's width.
  EXPECT_EQ(Trim({{-1, 1, -1}, {2}, {-1, -1, 3, 9}}), (Cells{{-1, 1, -1}, {2, -1, -1}, {-1, -1, 3}}));
}

}  // namespace
}  // namespace glintry::keynames
