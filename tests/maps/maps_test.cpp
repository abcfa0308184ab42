// The built-in boards: every number of the board table, the telling rows, and the agreement of
// every built-in shape with its map.
#include "maps/maps.h"

#include <gtest/gtest.h>

#include <set>
#include <thread>

#include "layout/map.h"
#include "maps/internal.h"
#include "maps/tables.h"

namespace glintry::maps {
namespace {

// Holds the built-in board data to fixed numbers, seen from two sides: the map, a grid of LED
// numbers, and the shape, a list of placed keys. The board test walks kTable and Boards() by the
// same index, so their order has to match, then hands each shape and map to expectAgreement, which
// the ZSA test shares. Later tests look up single keys through keyWithLED, match reported names,
// and check which shape table answers for an id. The last ones decode good and faulty tables and
// ask for shapes from several threads at once.
struct Row {
  std::string id, name, qmk;
  std::vector<std::string> match;
  // lit counts map cells that hold an LED, off counts keys without a cell, and unlit counts keys
  // without an LED. For Corne, 36 lit cells and 6 keys off the grid make its 42 keys. The Keychron
  // Q3 has 87 lit cells and one unlit key on the grid, which makes 88. leds can be larger than
  // keys, as with Corne's 54.
  int leds, rows, cols, lit, keys, off, unlit;
};

// The board table, in the order of boards.json.
const std::vector<Row> kTable = {
    {"keychron-q1",
     "Keychron Q1",
     "keychron/q1v2/ansi_encoder",
     {"Keychron Q1", "Q1"},
     82,
     6,
     16,
     82,
     82,
     0,
     0},
    {"keychron-q2",
     "Keychron Q2",
     "keychron/q2/ansi_encoder",
     {"Keychron Q2", "Q2"},
     67,
     5,
     16,
     67,
     67,
     0,
     0},
    {"keychron-q3",
     "Keychron Q3",
     "keychron/q3/ansi_encoder",
     {"Keychron Q3", "Q3"},
     87,
     6,
     18,
     87,
     88,
     0,
     1},
    {"keychron-q5",
     "Keychron Q5",
     "keychron/q5/ansi_encoder",
     {"Keychron Q5", "Q5"},
     98,
     6,
     20,
     98,
     98,
     0,
     0},
    {"keychron-q6",
     "Keychron Q6",
     "keychron/q6/ansi_encoder",
     {"Keychron Q6", "Q6"},
     108,
     6,
     23,
     108,
     109,
     0,
     1},
    {"keychron-q60", "Keychron Q60", "keychron/q60/ansi", {"Keychron Q60", "Q60"}, 60, 5, 15, 60, 60, 0, 0},
    {"keychron-q65",
     "Keychron Q65",
     "keychron/q65/ansi_encoder",
     {"Keychron Q65", "Q65"},
     72,
     5,
     18,
     72,
     73,
     0,
     1},
    {"keychron-v1",
     "Keychron V1",
     "keychron/v1/ansi_encoder",
     {"Keychron V1", "V1"},
     82,
     6,
     16,
     82,
     82,
     0,
     0},
    {"keychron-v3",
     "Keychron V3",
     "keychron/v3/ansi_encoder",
     {"Keychron V3", "V3"},
     87,
     6,
     18,
     87,
     88,
     0,
     1},
    {"keychron-v6",
     "Keychron V6",
     "keychron/v6/ansi_encoder",
     {"Keychron V6", "V6"},
     108,
     6,
     23,
     108,
     109,
     0,
     1},
    {"keychron-v10",
     "Keychron V10",
     "keychron/v10/ansi_encoder",
     {"Keychron V10", "V10"},
     88,
     6,
     21,
     88,
     89,
     0,
     1},
    {"gmmk-pro", "GMMK Pro", "gmmk/pro/rev1/ansi", {"GMMK Pro"}, 98, 6, 17, 82, 83, 0, 1},
    {"gmmk-2-65", "GMMK 2 65%", "gmmk/gmmk2/p65/ansi", {"GMMK V2 65", "GMMK 2 65"}, 87, 5, 16, 67, 67, 0, 0},
    {"gmmk-2-96", "GMMK 2 96%", "gmmk/gmmk2/p96/ansi", {"GMMK V2 96", "GMMK 2 96"}, 119, 6, 19, 99, 99, 0, 0},
    {"drop-ctrl",
     "Drop CTRL",
     "drop/ctrl/v2",
     {"CTRL", "Drop CTRL", "Massdrop CTRL"},
     119,
     6,
     19,
     87,
     87,
     0,
     0},
    {"drop-alt", "Drop ALT", "drop/alt/v2", {"ALT", "Drop ALT", "Massdrop ALT"}, 105, 5, 16, 67, 67, 0, 0},
    {"kbd67-mkii-rgb",
     "KBD67 MkII RGB",
     "kbdfans/kbd67/mkiirgb/v3",
     {"KBD67 MkII RGB", "kbd67mkiirgb"},
     67,
     5,
     16,
     67,
     67,
     0,
     0},
    {"corne", "Corne", "crkbd/rev1", {"Corne", "crkbd"}, 54, 3, 12, 36, 42, 6, 0},
    {"sofle", "Sofle RGB", "sofle/keyhive", {"Sofle"}, 72, 4, 12, 48, 60, 12, 2},
    {"kyria", "Kyria", "splitkb/kyria/rev3", {"Kyria"}, 62, 3, 12, 36, 50, 14, 0},
    {"lulu", "Lulu", "boardsource/lulu/rp2040", {"Lulu"}, 70, 4, 12, 48, 58, 10, 0},
};

// A cell without an LED holds a negative number, so the test is v >= 0 and LED 0 counts as lit.
int litCells(const layout::Map& m) {
  int n = 0;
  for (const auto& row : m.Cells())
    n += static_cast<int>(std::count_if(row.begin(), row.end(), [](int64_t v) { return v >= 0; }));
  return n;
}

// A shape agrees with its map: same size; every key on the grid stands in its cell with its LED;
// every LED of the map belongs to one key on the grid; row and column are both set or both -1.
void expectAgreement(const std::string& id, const qmk::Shape& s, const layout::Map& m) {
  // Puts the board's id into each failure message below, since the same checks run for many
  // boards.
  SCOPED_TRACE(id);
  EXPECT_EQ(s.Rows, m.Rows());
  EXPECT_EQ(s.Cols, m.Columns());
  // A multiset, so that an LED claimed by two keys on the grid is counted twice and fails the
  // count of one below. A plain set would hide it.
  std::multiset<int64_t> onGrid;
  std::set<std::pair<int, int>> cells;
  for (const auto& k : s.Keys) {
    EXPECT_EQ(k.Row < 0, k.Col < 0) << "key at " << k.X << "," << k.Y;
    // A key off the grid has no cell to compare. Its LED also stays out of onGrid, so if the map
    // did hold that LED, the count below would come to 0 and fail.
    if (k.Row < 0) {
      EXPECT_EQ(k.Row, -1);
      EXPECT_EQ(k.Col, -1);
      continue;
    }
    // The upper bounds are asserted, not just expected, so that a key beyond them ends the check
    // before At is asked for its cell. The assertion returns from this function only; the calling
    // test goes on.
    ASSERT_LT(k.Row, m.Rows());
    ASSERT_LT(k.Col, m.Columns());
    // This covers unlit keys on the grid too: their LED is -1, and the map's cell must say the
    // same.
    EXPECT_EQ(m.At(k.Row, k.Col), k.LED) << "key at " << k.X << "," << k.Y;
    EXPECT_TRUE(cells.insert({k.Row, k.Col}).second) << "two keys in one cell";
    if (k.LED >= 0) onGrid.insert(k.LED);
  }
  // Each LED of the map must belong to exactly one key on the grid. The equal sizes below then
  // rule out the reverse case, a key on the grid whose LED the map doesn't have.
  for (int64_t led : m.LEDs()) EXPECT_EQ(onGrid.count(led), 1u) << "LED " << led;
  EXPECT_EQ(onGrid.size(), m.LEDs().size());
  // A second pass over the keys, because the first one leaves early for those off the grid. These
  // limits hold for them as well.
  for (const auto& k : s.Keys) {
    EXPECT_GE(k.LED, -1);
    EXPECT_LT(k.LED, s.LEDs);
    EXPECT_GT(k.W, 0);
    EXPECT_GT(k.H, 0);
    // The small allowance takes up binary rounding when fractional positions and widths are added.
    EXPECT_LE(k.X + k.W, s.Width + 1e-9);
    EXPECT_LE(k.Y + k.H, s.Height + 1e-9);
  }
}

TEST(BoardTable, EveryNumberOfEveryBoard) {
  const auto boards = Boards();
  // Asserted first, because the loop reads boards[i] for each index of kTable.
  ASSERT_EQ(boards.size(), kTable.size());
  for (size_t i = 0; i < kTable.size(); ++i) {
    const Row& want = kTable[i];
    const Board& b = boards[i];
    SCOPED_TRACE(want.id);
    EXPECT_EQ(b.ID, want.id);
    EXPECT_EQ(b.Name, want.name);
    EXPECT_EQ(b.QMK, want.qmk);
    EXPECT_EQ(b.Match, want.match);
    EXPECT_EQ(b.LEDs, want.leds);

    auto m = layout::Load(QMK(), b.ID);
    ASSERT_TRUE(m.has_value()) << m.error().Message();
    EXPECT_EQ(m->Rows(), want.rows);
    EXPECT_EQ(m->Columns(), want.cols);
    EXPECT_EQ(litCells(*m), want.lit);
    EXPECT_FALSE(m->Duplicate().second);

    const qmk::Shape s = b.Shape();
    EXPECT_EQ(s.Name, want.name);
    EXPECT_EQ(s.LEDs, want.leds);
    EXPECT_EQ(static_cast<int>(s.Keys.size()), want.keys);
    // Off-grid and unlit keys are counted apart because one key can be both. Sofle's 2 unlit keys
    // are among its 12 off the grid, so 60 - 12 leaves exactly its 48 lit cells.
    EXPECT_EQ(std::count_if(s.Keys.begin(), s.Keys.end(), [](const auto& k) { return k.Row < 0; }), want.off);
    EXPECT_EQ(std::count_if(s.Keys.begin(), s.Keys.end(), [](const auto& k) { return k.LED < 0; }),
              want.unlit);
    expectAgreement(b.ID, s, *m);
  }
}

// These three maps come from internal::FS() and not from QMK(). Each of their keys has both a cell
// and an LED, so one number, w.leds, serves for the map's LEDs, the shape's LEDs and its keys. The
// planck has 4 x 12 = 48 cells but 47 keys, so one cell stays empty.
TEST(BoardTable, ZSAShapesAgreeWithTheirMaps) {
  struct Want {
    std::string id, name;
    int rows, cols, leds;
    double width, height;
  };
  const Want zsa[] = {{"moonlander", "Moonlander Mark I", 7, 14, 72, 17, 7},
                      {"planck", "Planck EZ Glow", 4, 12, 47, 12, 4},
                      {"voyager", "Voyager", 5, 12, 52, 16, 5.75}};
  for (const auto& w : zsa) {
    SCOPED_TRACE(w.id);
    auto [s, found] = internal::Shape(w.id);
    ASSERT_TRUE(found);
    auto m = layout::Load(internal::FS(), w.id);
    ASSERT_TRUE(m.has_value());
    EXPECT_EQ(m->Rows(), w.rows);
    EXPECT_EQ(m->Columns(), w.cols);
    const auto leds = m->LEDs();
    EXPECT_EQ(static_cast<int>(leds.size()), w.leds);
    // Putting the LEDs into a set drops repeats, so an equal size shows that no LED is listed
    // twice.
    EXPECT_EQ(std::set<int64_t>(leds.begin(), leds.end()).size(), size_t(w.leds));
    EXPECT_EQ(s.Name, w.name);
    EXPECT_EQ(s.LEDs, w.leds);
    // Comparing doubles exactly works here because 17, 5.75 and the other sizes have exact binary
    // forms.
    EXPECT_EQ(s.Width, w.width);
    EXPECT_EQ(s.Height, w.height);
    EXPECT_EQ(static_cast<int>(s.Keys.size()), w.leds);
    for (const auto& k : s.Keys) {
      EXPECT_GE(k.Row, 0);
      EXPECT_GE(k.LED, 0);
    }
    expectAgreement(w.id, s, *m);
  }
}

// Returns the first key with this LED, or null if there is none. The pointer leads into s.Keys, so
// the shape must outlive it; callers therefore hold the shape in a variable of its own. Asking for
// -1 would give the first unlit key, which is of little use where several keys are unlit.
const qmk::ShapeKey* keyWithLED(const qmk::Shape& s, int64_t led) {
  for (const auto& k : s.Keys) {
    if (k.LED == led) return &k;
  }
  return nullptr;
}

// Counts and agreement alone would pass if a map and its shape were wrong in the same way, so this
// test pins some actual LED numbers and positions.
TEST(BoardTable, TellingRows) {
  // Corne's first row and its six off-grid thumb keys.
  auto corne = layout::Load(QMK(), "corne");
  ASSERT_TRUE(corne.has_value());
  EXPECT_EQ(corne->Cells()[0], (std::vector<int64_t>{24, 23, 18, 17, 10, 9, 36, 37, 44, 45, 50, 51}));
  auto text = QMK().Read("corne.txt");
  ASSERT_TRUE(text.has_value());
  // The raw text has a bar between the halves and pads 9 to two places. The row read above still
  // has just 12 cells, so neither the bar nor the padding makes a cell.
  EXPECT_NE(text->find("24 23 18 17 10  9 | 36 37 44 45 50 51\n"), std::string_view::npos);
  std::vector<int64_t> off;
  for (const auto& k : internal::Shape("corne").first.Keys) {
    if (k.Row >= 0) continue;
    off.push_back(k.LED);
    EXPECT_GE(k.Y, 3.2);
    EXPECT_LE(k.Y, 3.7);
  }
  // Compared as a vector, so the order of these keys in the shape counts as well as their LEDs.
  EXPECT_EQ(off, (std::vector<int64_t>{14, 13, 6, 33, 40, 41}));

  // Keychron Q1: the 6.25-unit space bar is LED 75 in column 6 of the bottom row.
  auto q1 = Boards()[0].Shape();
  const auto* space = keyWithLED(q1, 75);
  ASSERT_NE(space, nullptr);
  EXPECT_EQ(space->W, 6.25);
  EXPECT_EQ(space->Row, 5);
  EXPECT_EQ(space->Col, 6);

  // The off-grid keys of the split boards lie below the grid; sofle's keys without an LED too.
  for (std::string id : {"corne", "sofle", "kyria", "lulu"}) {
    const auto s = internal::Shape(id).first;
    // The largest y of the keys on the grid, which is the top edge of the lowest one, since y
    // grows downwards.
    double lowestOnGrid = 0;
    for (const auto& k : s.Keys) {
      if (k.Row >= 0) lowestOnGrid = std::max(lowestOnGrid, k.Y);
    }
    for (const auto& k : s.Keys) {
      if (k.Row < 0) {
        // The one unit of slack allows for staggered keys: an off-grid key may begin a little
        // above the top edge of the lowest grid key.
        EXPECT_GT(k.Y, lowestOnGrid - 1) << id;
      }
      if (k.LED < 0) {
        EXPECT_EQ(k.Row, -1) << id;
      }
    }
  }

  // The ZSA samples.
  const auto moon = internal::Shape("moonlander").first;
  const auto* big = keyWithLED(moon, 35);
  ASSERT_NE(big, nullptr);
  // The values are x, y, w, h, row, column and LED: a key 2 wide and 1 high, at 5 across and 4.5
  // down, in row 5 and column 5.
  EXPECT_EQ(*big, (qmk::ShapeKey{5, 4.5, 2, 1, 5, 5, 35}));
  // These six keys are 1.5 high and start at 5.5, so they end at 7, the full height of the shape.
  for (int64_t led : {32, 33, 34, 68, 69, 70}) {
    const auto* k = keyWithLED(moon, led);
    ASSERT_NE(k, nullptr);
    EXPECT_EQ(k->W, 1);
    EXPECT_EQ(k->H, 1.5);
    EXPECT_EQ(k->Y, 5.5);
  }
  const auto planck = internal::Shape("planck").first;
  const auto* bar = keyWithLED(planck, 41);
  ASSERT_NE(bar, nullptr);
  // The bar starts at x 5 but stands in column 6, so a column can't be worked out from a key's x.
  EXPECT_EQ(*bar, (qmk::ShapeKey{5, 3, 2, 1, 3, 6, 41}));
  const auto voyager = internal::Shape("voyager").first;
  // Four keys go into the set and two values come out, so the thumb keys sit at just two heights.
  std::set<double> thumbY;
  for (int64_t led : {24, 25, 50, 51}) thumbY.insert(keyWithLED(voyager, led)->Y);
  EXPECT_EQ(thumbY, (std::set<double>{4.5, 4.75}));
}

TEST(Builtin, ListsTheMaps) {
  EXPECT_EQ(layout::Builtin(internal::FS()), (std::vector<std::string>{"moonlander", "planck", "voyager"}));
  // The names come in byte order and not in the order of the board table, which is why
  // keychron-v10 stands before keychron-v3.
  EXPECT_EQ(layout::Builtin(QMK()),
            (std::vector<std::string>{
                "corne",          "drop-alt",     "drop-ctrl",   "gmmk-2-65",    "gmmk-2-96",   "gmmk-pro",
                "kbd67-mkii-rgb", "keychron-q1",  "keychron-q2", "keychron-q3",  "keychron-q5", "keychron-q6",
                "keychron-q60",   "keychron-q65", "keychron-v1", "keychron-v10", "keychron-v3", "keychron-v6",
                "kyria",          "lulu",         "sofle"}));
  // boards.json lies beside the map texts, yet it isn't in the list above: only maps are listed.
  EXPECT_TRUE(QMK().Exists("boards.json"));
  // Every map text names its board and its QMK keyboard in two comment lines.
  for (const Board& b : Boards()) {
    auto text = QMK().Read(b.ID + ".txt");
    ASSERT_TRUE(text.has_value());
    EXPECT_TRUE(text->starts_with("# " + b.Name)) << b.ID;
    // The second line starts one past the first line break. The search for the QMK name is cut at
    // the next break, so a match further down the text doesn't count.
    size_t second = text->find('\n') + 1;
    EXPECT_EQ(text->substr(second, 2), "# ") << b.ID;
    EXPECT_NE(text->substr(second, text->find('\n', second) - second).find(b.QMK), std::string_view::npos)
        << b.ID;
  }
}

TEST(Boards, ListsTheBoardsInFileOrder) {
  auto boards = Boards();
  ASSERT_EQ(boards.size(), 21u);
  EXPECT_EQ(boards.front().ID, "keychron-q1");
  EXPECT_EQ(boards.front().LEDs, 82);
  EXPECT_EQ(boards.back().ID, "lulu");
  auto alt = std::find_if(boards.begin(), boards.end(), [](const Board& b) { return b.ID == "drop-alt"; });
  ASSERT_NE(alt, boards.end());
  EXPECT_EQ(alt->LEDs, 105);
  // Each call hands out a list of its own.
  boards[0].Name = "changed";
  EXPECT_EQ(Boards()[0].Name, "Keychron Q1");
  // A board without a shape has no LEDs and the zero shape.
  Board none{"no-such-board", "None", "", {}, 0};
  // Asking such a board for its shape is no error, so a caller has to tell the zero shape from a
  // real one.
  EXPECT_EQ(none.Shape(), qmk::Shape{});
}

TEST(MatchQMK, RecognisesReportedNames) {
  struct Case {
    std::string name;
    std::string want;  // empty: no board
  };
  // Case, blanks, dashes and the percent sign make no difference, so "gmmk2 96" finds "GMMK 2 96".
  // What is left must match a whole name: neither "Keychron Q1 Pro" nor "Q" finds the Q1. "Sofle
  // RGB" is found by the board's name, as its match list has only "Sofle". A name of nothing but
  // punctuation is treated like an empty one and finds no board.
  const Case cases[] = {
      {"Keychron Q1", "keychron-q1"},
      {"q1", "keychron-q1"},
      {"KEYCHRON-Q1", "keychron-q1"},
      {"Keychron Q1 Pro", ""},
      {"Massdrop CTRL", "drop-ctrl"},
      {"CTRL", "drop-ctrl"},
      {"GMMK V2 96", "gmmk-2-96"},
      {"GMMK 2 65%", "gmmk-2-65"},
      {"gmmk2 96", "gmmk-2-96"},
      {"crkbd", "corne"},
      {"Sofle RGB", "sofle"},
      {"KBD67MKIIRGB", "kbd67-mkii-rgb"},
      {"", ""},
      {" %-!. ", ""},
      {"Q", ""},
  };
  for (const auto& c : cases) {
    auto [b, found] = MatchQMK(c.name);
    EXPECT_EQ(found, !c.want.empty()) << c.name;
    // Without a match the board handed back has an empty id, which equals the empty want.
    EXPECT_EQ(b.ID, c.want) << c.name;
    if (found) {
      EXPECT_GT(b.LEDs, 0) << c.name;
    }
  }
}

TEST(Shape, FindsZSAShapesFirstThenTheLibrary) {
  auto [moon, found] = internal::Shape("moonlander");
  ASSERT_TRUE(found);
  // 7 rows and 14 columns show that the ZSA table answered, because the library's own moonlander
  // entry has 5 and 12.
  EXPECT_EQ(moon.Rows, 7);
  EXPECT_EQ(moon.Cols, 14);
  EXPECT_EQ(moon.LEDs, 72);

  auto [corne, cfound] = internal::Shape("corne");
  ASSERT_TRUE(cfound);
  EXPECT_EQ(corne.Rows, 3);
  EXPECT_EQ(corne.Cols, 12);
  EXPECT_EQ(corne.LEDs, 54);
  EXPECT_EQ(corne.Keys.size(), 42u);

  // The planck's ZSA shape, never the library's keymapp entry of the same id.
  auto [planck, pfound] = internal::Shape("planck");
  ASSERT_TRUE(pfound);
  EXPECT_EQ(planck.LEDs, 47);
  EXPECT_EQ(planck.Keys.size(), 47u);
  EXPECT_EQ(keyWithLED(planck, 41)->Col, 6);

  // An id that is in neither table gives false together with the zero shape.
  auto [none, nfound] = internal::Shape("ergodox");
  EXPECT_FALSE(nfound);
  EXPECT_EQ(none, qmk::Shape{});

  auto q1 = Boards()[0].Shape();
  EXPECT_EQ(q1.Keys.size(), 82u);
  for (const auto& k : q1.Keys) EXPECT_GE(k.Row, 0);
}

TEST(ShapeTables, TheLibraryKeepsOnlyFirmwareEntries) {
  auto text = detail::Files().Read("shapes.json");
  ASSERT_TRUE(text.has_value());
  // With false every entry is kept; with true, only those whose order is "firmware". That takes
  // the 24 entries down to 21, as many as there are boards in kTable.
  auto all = detail::DecodeShapes(*text, false);
  ASSERT_TRUE(all.has_value()) << all.error().Message();
  EXPECT_EQ(all->size(), 24u);
  auto kept = detail::DecodeShapes(*text, true);
  ASSERT_TRUE(kept.has_value());
  EXPECT_EQ(kept->size(), 21u);
  for (std::string id : {"moonlander", "voyager", "planck"}) {
    EXPECT_TRUE(all->contains(id));
    EXPECT_FALSE(kept->contains(id));
  }
  // The keymapp entries number the ZSA boards' keys on grids of their own.
  EXPECT_EQ(all->at("moonlander").Rows, 5);
  // On this 5 by 12 grid the moonlander's rows and columns wouldn't fit its 7 by 14 map, so this
  // entry can't stand in for the ZSA shape.
  EXPECT_EQ(all->at("moonlander").Cols, 12);
  EXPECT_EQ(all->at("voyager").Rows, 4);
  EXPECT_EQ(all->at("planck").Cols, 12);

  auto zsa = internal::detail::Files().Read("shapes.json");
  ASSERT_TRUE(zsa.has_value());
  auto three = detail::DecodeShapes(*zsa, false);
  ASSERT_TRUE(three.has_value());
  EXPECT_EQ(three->size(), 3u);
}

TEST(ShapeTables, DecodingFailsOnFaultyTables) {
  struct Case {
    std::string text;
    bool ok;
  };
  // Text that isn't JSON, a top level that isn't a list, and a value of the wrong type all fail,
  // and so does a fraction where a whole number belongs. Fields that aren't known are passed over,
  // and an empty list is a valid table without shapes.
  const Case cases[] = {
      {"", false},
      {"{}", false},
      {R"([{"id": "a", "order": "firmware", "rows": "three"}])", false},
      {R"([{"id": "a", "order": "firmware", "keys": [{"x": "left"}]}])", false},
      {R"([{"id": "a", "order": "firmware", "rows": 1.5}])", false},
      {R"([{"id": "a", "order": "firmware", "rows": 3, "unknown": true}])", true},
      {"[]", true},
  };
  for (const auto& c : cases) EXPECT_EQ(detail::DecodeShapes(c.text, true).has_value(), c.ok) << c.text;
  // A later entry of the same id replaces an earlier one; only "firmware" entries stay.
  auto shapes = detail::DecodeShapes(
      R"([{"id": "a", "order": "firmware", "rows": 1}, {"id": "a", "order": "firmware", "rows": 2},
          {"id": "b", "order": "keymapp", "rows": 3}, {"id": "c", "rows": 4}])",
      true);
  ASSERT_TRUE(shapes.has_value());
  // Only "a" is left: "b" has another order, and "c", which names none, is dropped as well.
  EXPECT_EQ(shapes->size(), 1u);
  EXPECT_EQ(shapes->at("a").Rows, 2);
}

TEST(ShapeTablesDeathTest, FaultyBuiltInDataStopsTheProgram) {
  // In this style the child process runs the test program afresh instead of going on from a plain
  // fork, which matters once threads may be running.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(detail::Fatal(Error("shapes.json: broken")), "built-in board data: shapes.json: broken");
}

TEST(ShapeTables, WrittenShapesKeepEveryKey) {
  // Zeros must be written out, because 0 is a real row, column and LED number. Leaving them out
  // would make the first key look like one without a position.
  qmk::Shape zero;
  zero.Keys.push_back({});
  EXPECT_EQ(json::Write(zero), R"({"name":"","width":0,"height":0,"rows":0,"cols":0,"leds":0,)"
                               R"("keys":[{"x":0,"y":0,"w":0,"h":0,"row":0,"col":0,"led":0}]})");
}

TEST(ShapeTables, DecodedOnceForEveryTask) {
  // One slot for each task, made before the threads start. Each thread writes its own slot and the
  // vector doesn't grow, so the test needs no lock.
  std::vector<qmk::Shape> got(8);
  {
    // The threads join when this vector goes out of scope, so the inner block has to end before
    // got is read.
    std::vector<std::jthread> tasks;
    for (size_t i = 0; i < got.size(); ++i) {
      tasks.emplace_back([&got, i] { got[i] = internal::Shape(i % 2 ? "moonlander" : "lulu").first; });
    }
  }
  // Odd slots hold moonlander and even ones lulu, so got[5] is compared with got[1] and got[6]
  // with got[0].
  for (size_t i = 2; i < got.size(); ++i) EXPECT_EQ(got[i], got[i % 2]);
  EXPECT_EQ(got[1].LEDs, 72);
  EXPECT_EQ(got[0].LEDs, 70);
}

}  // namespace
}  // namespace glintry::maps
