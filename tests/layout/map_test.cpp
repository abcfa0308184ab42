// Tests of the key map text format, maps built from numbers and the built-in map trees.
#include "layout/map.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace glintry::layout {
namespace {

using Cells = std::vector<std::vector<int64_t>>;

// Turns key map texts and tables of cells into maps, looks maps up by name in a tree of files, and
// checks the resulting cells and the exact error messages. Builtin lists the names a tree offers,
// Load parses the file of one name, and Detect finds such a name inside a keyboard's name. The
// tree made here serves all three: it mixes map files with entries that must not be listed, namely
// other extensions and a sub-folder. The voyager file has a bad field, so a map can be listed and
// detected and still fail to load.
FileTree zsaTree() {
  return FileTree({
      {"moonlander.txt", "0 1\n2 3\n"},
      {"planck.txt", "# planck\n4 5\n"},
      {"voyager.txt", "6 x\n"},
      {"README.md", "maps\n"},
      {"boards.json", "[]\n"},
      {"qmk/corne.txt", "7\n"},
  });
}

TEST(MapText, Parses) {
  struct Case {
    const char* what;
    std::string text;
    // -1 stands for a gap, whether written as "-" in the text or added at the end of a short row.
    // A "|" standing alone is skipped and leaves no cell behind.
    Cells want;
  };
  // The byte-order mark sits in a literal of its own because a hex escape swallows every hex digit
  // after it, so \xBF and a following 1 would run together.
  const Case cases[] = {
      {"byte-order mark, comment, blank line, split marker, padding",
       "\xEF\xBB\xBF"
       "1 2 # top row\n\n- 3 | 4\n",
       {{1, 2, -1}, {-1, 3, 4}}},
      {"carriage returns",
       "\xEF\xBB\xBF"
       "1 2 # top row\r\n\r\n- 3 | 4\r\n",
       {{1, 2, -1}, {-1, 3, 4}}},
      {"no line feed at the end", "1 2\n3", {{1, 2}, {3, -1}}},
      {"carriage return on the last line", "5 6\r", {{5, 6}}},
      {"plus and leading zeros", "+7 007 +0007 0", {{7, 7, 7, 0}}},
      {"largest LED number", "9223372036854775807 - 1", {{9223372036854775807, -1, 1}}},
      {"a row of gaps counts", "- -\n1\n", {{-1, -1}, {1, -1}}},
      {"lines of split markers make no row", "| |\n5 | 6\n  |  \n", {{5, 6}}},
      {"any white space separates", "1\t2\u00A03\u30004\v5\f6  \t 7", {{1, 2, 3, 4, 5, 6, 7}}},
      {"comment inside a field", "1#2 3\n#\n4", {{1}, {4}}},
      {"white space only lines", " \t \n\u3000\n8\n", {{8}}},
      {"padding to the longest row", "1\n2 3 4\n5 6\n", {{1, -1, -1}, {2, 3, 4}, {5, 6, -1}}},
      {"same LED in several cells", "9 9 9", {{9, 9, 9}}},
      {"huge LED numbers make no big tables", "4000000000000000000\n1", {{4000000000000000000}, {1}}},
  };
  for (const auto& c : cases) {
    auto m = Parse("mine", c.text);
    // Stops the test on a failed parse, since the checks below use the map inside the result.
    ASSERT_TRUE(m.has_value()) << c.what << ": " << m.error().Message();
    EXPECT_EQ(m->Name, "mine") << c.what;
    EXPECT_EQ(m->Cells(), c.want) << c.what;
    EXPECT_EQ(m->Rows(), static_cast<int>(c.want.size())) << c.what;
    // The first row is enough to measure, because shorter rows are padded to the longest one.
    EXPECT_EQ(m->Columns(), static_cast<int>(c.want[0].size())) << c.what;
  }
}

TEST(MapText, CarriageReturnsParseLikeLineFeeds) {
  const std::string lf = "# a board\n 0  5 10 | 65 61\n\n -  6 11 | 66 -\n";
  std::string crlf;
  // The second text is made from the first, so the two differ in their line ends and in nothing
  // else.
  for (char ch : lf) crlf += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
  auto a = Parse("b", lf), b = Parse("b", crlf);
  ASSERT_TRUE(a.has_value() && b.has_value());
  EXPECT_EQ(a->Cells(), b->Cells());
}

TEST(MapText, RefusesBadFields) {
  struct Case {
    std::string text;
    std::string message;
  };
  const Case cases[] = {
      {"1 2\n\n# x\n3 x 4\n", R"(mine:4: "x" is not an LED index or -)"},
      {"-1", R"(mine:1: "-1" is not an LED index or -)"},
      {"1|2", R"(mine:1: "1|2" is not an LED index or -)"},
      {"+", R"(mine:1: "+" is not an LED index or -)"},
      {"++1", R"(mine:1: "++1" is not an LED index or -)"},
      {"+-1", R"(mine:1: "+-1" is not an LED index or -)"},
      {"-0", R"(mine:1: "-0" is not an LED index or -)"},
      {"--", R"(mine:1: "--" is not an LED index or -)"},
      {"||", R"(mine:1: "||" is not an LED index or -)"},
      {"1.5", R"(mine:1: "1.5" is not an LED index or -)"},
      {"0x10", R"(mine:1: "0x10" is not an LED index or -)"},
      {"1_000", R"(mine:1: "1_000" is not an LED index or -)"},
      {"9223372036854775808", R"(mine:1: "9223372036854775808" is not an LED index or -)"},
      {"99999999999999999999999", R"(mine:1: "99999999999999999999999" is not an LED index or -)"},
      {"\uFF11", R"(mine:1: "１" is not an LED index or -)"},  // a full-width digit
      {"1\n\xEF\xBB\xBF"
       "2\n",
       R"(mine:2: "\ufeff2" is not an LED index or -)"},  // a byte-order mark counts on line 1 only
      {"1\r\n2\r\n3,4\r\n", R"(mine:3: "3,4" is not an LED index or -)"},
      {"5 x\n" + std::string(70000, '1') + "\n", R"(mine:1: "x" is not an LED index or -)"},
  };
  for (const auto& c : cases) {
    auto m = Parse("mine", c.text);
    ASSERT_FALSE(m.has_value()) << c.text;
    EXPECT_EQ(m.error().Message(), c.message) << c.text;
  }
}

TEST(MapText, RefusesTextsWithoutRows) {
  // Comments, white space, split markers and a lone byte-order mark make no row. The message names
  // no line, as no single line is to blame.
  for (std::string text : {"", "\n\n", "# one\n  # two\n\n", " \t\r\n", "| |\n|", "\xEF\xBB\xBF"}) {
    auto m = Parse("mine", text);
    ASSERT_FALSE(m.has_value()) << text;
    EXPECT_EQ(m.error().Message(), "mine: no rows");
  }
}

TEST(MapText, LongLines) {
  constexpr size_t kLimit = 64 * 1024;
  // Padding with blanks keeps the line a valid row whatever its length.
  auto line = [](size_t n) { return "1" + std::string(n - 1, ' '); };

  // The line end does not count towards the limit: 65536 characters followed by a carriage return
  // and line feed still pass, and one character more is refused.
  auto atLimit = Parse("mine", "2\n" + line(kLimit) + "\r\n3");
  ASSERT_TRUE(atLimit.has_value()) << atLimit.error().Message();
  EXPECT_EQ(atLimit->Rows(), 3);

  auto over = Parse("mine", "2\n" + line(kLimit + 1) + "\n3");
  ASSERT_FALSE(over.has_value());
  EXPECT_EQ(over.error().Message(), "mine:2: line longer than 64 KiB");

  // The limit also holds for a last line that has no line feed.
  auto lastLine = Parse("mine", "# x\n" + line(kLimit + 1));
  ASSERT_FALSE(lastLine.has_value());
  EXPECT_EQ(lastLine.error().Message(), "mine:2: line longer than 64 KiB");

  // The long line stops the parse before a bad field further down is reached.
  auto first = Parse("mine", line(kLimit + 100) + "\nx\n");
  ASSERT_FALSE(first.has_value());
  EXPECT_EQ(first.error().Message(), "mine:1: line longer than 64 KiB");
}

TEST(MapText, CopiesShareRows) {
  auto m = Parse("mine", "1 2\n3 4\n");
  ASSERT_TRUE(m.has_value());
  Map copy = *m;
  // Compares addresses, not contents: a copy points to the same table of rows, so whoever changes
  // Map must not alter that table through one copy.
  EXPECT_EQ(&copy.Cells(), &m->Cells());
  EXPECT_EQ(copy.At(1, 0), 3);
}

TEST(FromCells, WritesAndParsesTheText) {
  struct Case {
    const char* what;
    Cells in;
    Cells want;
  };
  // Any negative number becomes a gap, -5 and INT64_MIN alike. An empty row is dropped, but a row
  // made only of gaps is kept and padded.
  const Case cases[] = {
      {"empty row vanishes, gaps stay and pad", {{0, -5, 2}, {}, {-1, -1}}, {{0, -1, 2}, {-1, -1, -1}}},
      {"extremes", {{INT64_MIN, INT64_MAX}}, {{-1, INT64_MAX}}},
      {"one cell", {{}, {3}}, {{3}}},
      {"ragged rows", {{1}, {2, 3, 4}}, {{1, -1, -1}, {2, 3, 4}}},
  };
  for (const auto& c : cases) {
    auto m = FromCells("built", c.in);
    ASSERT_TRUE(m.has_value()) << c.what << ": " << m.error().Message();
    EXPECT_EQ(m->Name, "built");
    EXPECT_EQ(m->Cells(), c.want) << c.what;
  }
  // No rows at all, or only empty ones, give the same error as a text without rows.
  for (const Cells& in : {Cells{}, Cells{{}}, Cells{{}, {}, {}}}) {
    auto m = FromCells("built", in);
    ASSERT_FALSE(m.has_value());
    EXPECT_EQ(m.error().Message(), "built: no rows");
  }
}

TEST(Map, LEDsAndDuplicate) {
  struct Case {
    Cells cells;
    std::vector<int64_t> leds;
    // Without a repeat this is 0, which is also a valid LED number, so only the flag tells the two
    // apart.
    int64_t duplicate;
    bool hasDuplicate;
  };
  // LEDs come row by row with gaps left out and repeats kept, which is the order the search for a
  // duplicate follows.
  const Case cases[] = {
      {{{0, 1}, {1, 2}}, {0, 1, 1, 2}, 1, true},
      {{{0, 1}, {2, 3}}, {0, 1, 2, 3}, 0, false},
      {{{-1, -1}, {-1}}, {}, 0, false},
      {{{5, -1, 7}, {7, 5}}, {5, 7, 7, 5}, 7, true},  // the first repeat in LED order wins
      {{{INT64_MAX, 0, INT64_MAX}}, {INT64_MAX, 0, INT64_MAX}, INT64_MAX, true},
  };
  for (const auto& c : cases) {
    auto m = FromCells("m", c.cells);
    ASSERT_TRUE(m.has_value());
    EXPECT_EQ(m->LEDs(), c.leds);
    EXPECT_EQ(m->Duplicate(), std::make_pair(c.duplicate, c.hasDuplicate));
  }
}

// Names are sorted after the ending is cut off, and the last case shows the difference: "a.b.txt"
// comes before "a.txt" as a file name, but "a" comes before "a.b" as a name. Capitals sort before
// small letters.
TEST(Builtin, ListsTopLevelMapFiles) {
  EXPECT_EQ(Builtin(zsaTree()), (std::vector<std::string>{"moonlander", "planck", "voyager"}));
  EXPECT_EQ(Builtin(FileTree()), std::vector<std::string>{});
  // Only a .txt at the very end makes a map file; one in the middle of the name does not count.
  EXPECT_EQ(Builtin(FileTree({{"README.md", "x"}, {"notes.txt.bak", "1"}})), std::vector<std::string>{});
  // Sorted by name, not by file name.
  EXPECT_EQ(Builtin(FileTree({{"a.b.txt", "1"}, {"a.txt", "1"}, {"B.txt", "1"}})),
            (std::vector<std::string>{"B", "a", "a.b"}));
}

TEST(Load, ParsesTheModelsFile) {
  auto m = Load(zsaTree(), "planck");
  ASSERT_TRUE(m.has_value()) << m.error().Message();
  EXPECT_EQ(m->Name, "planck");
  EXPECT_EQ(m->Cells(), (Cells{{4, 5}}));

  struct Case {
    std::string model, message;
  };
  // Load wants the exact spelling, so "Planck" is refused here although Detect would accept it.
  // The message lists the names there are. An error inside a file that was found is passed on with
  // the model as the map's name.
  const Case cases[] = {
      {"ergo", R"(no map for "ergo" (have [moonlander planck voyager]; or pass -map FILE))"},
      {"Planck", R"(no map for "Planck" (have [moonlander planck voyager]; or pass -map FILE))"},
      {"README", R"(no map for "README" (have [moonlander planck voyager]; or pass -map FILE))"},
      {"voyager", R"(voyager:1: "x" is not an LED index or -)"},
  };
  for (const auto& c : cases) {
    auto got = Load(zsaTree(), c.model);
    ASSERT_FALSE(got.has_value()) << c.model;
    EXPECT_EQ(got.error().Message(), c.message);
  }
  auto none = Load(FileTree(), "x");
  ASSERT_FALSE(none.has_value());
  EXPECT_EQ(none.error().Message(), R"(no map for "x" (have []; or pass -map FILE))");
}

TEST(Detect, FindsMapNameInKeyboardName) {
  struct Case {
    std::string keyboard, name;
    bool found;
  };
  // Case does not matter, and plain spaces in the keyboard's name are ignored, so "Moon Lander"
  // matches moonlander. Tabs and no-break spaces are not ignored. When nothing matches, the name
  // is empty and the flag false.
  const Case cases[] = {
      {"ZSA Planck EZ", "planck", true},
      {"ZSA Moonlander Mark I", "moonlander", true},
      {"Moon Lander", "moonlander", true},
      {"Moon\tLander", "", false},
      {"Moon\u00A0Lander", "", false},
      {"Voyager", "voyager", true},
      {"VOYAGER", "voyager", true},
      {"Corne", "", false},  // maps in sub-folders are not built-in names
      {"", "", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Detect(zsaTree(), c.keyboard), std::make_pair(c.name, c.found)) << c.keyboard;
  }
  // The name comes back as the tree spells it; the first in sorted order wins.
  FileTree mixed({{"Corne.txt", "1"}, {"plank.txt", "1"}, {"planck.txt", "1"}});
  EXPECT_EQ(Detect(mixed, "crkbd corne v3"), std::make_pair(std::string("Corne"), true));
  // Both names occur in the keyboard's name; "planck" wins because c sorts before k.
  EXPECT_EQ(Detect(mixed, "Planck Plank"), std::make_pair(std::string("planck"), true));
  EXPECT_EQ(Detect(FileTree(), "Planck"), std::make_pair(std::string(), false));
}

}  // namespace
}  // namespace glintry::layout
