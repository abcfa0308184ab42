// Decoding QMK definitions and laying them out as LED maps.
#include "qmk/qmk.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>

#include "base/format.h"
#include "base/posix.h"
#include "layout/map.h"
#include "support/signal.h"

namespace glintry::qmk {
namespace {

using Cells = std::vector<std::vector<int64_t>>;

// A definition text: layouts as name -> keys "[row,col,x,y]" or with a width "[row,col,x,y,w]",
// LEDs as matrix positions ("null" for an LED under no key).
std::string def(const std::vector<std::pair<std::string, std::vector<std::vector<double>>>>& layouts,
                const std::vector<std::string>& leds, bool split = false) {
  std::string out = R"({"keyboard_name": "Test board", "layouts": {)";
  for (size_t i = 0; i < layouts.size(); ++i) {
    out += Sprintf("%s%q: {\"layout\": [", i ? ", " : "", layouts[i].first);
    for (size_t k = 0; k < layouts[i].second.size(); ++k) {
      const auto& key = layouts[i].second[k];
      out += Sprintf("%s{\"matrix\": [%d, %d], \"x\": %g, \"y\": %g", k ? ", " : "", int(key[0]), int(key[1]),
                     key[2], key[3]);
      if (key.size() > 4) out += Sprintf(", \"w\": %g", key[4]);
      out += "}";
    }
    out += "]}";
  }
  out += R"(}, "rgb_matrix": {"layout": [)";
  for (size_t i = 0; i < leds.size(); ++i) out += Sprintf("%s{\"matrix\": %s}", i ? ", " : "", leds[i]);
  out += "]}";
  if (split) out += R"(, "split": {"enabled": true})";
  return out + "}";
}

std::vector<std::string> ledsFor(const std::vector<std::vector<double>>& keys) {
  std::vector<std::string> leds;
  for (const auto& k : keys) leds.push_back(Sprintf("[%d, %d]", int(k[0]), int(k[1])));
  return leds;
}

Keyboard parse(const std::string& text) {
  auto kb = Parse(text);
  EXPECT_TRUE(kb.has_value()) << kb.error().Message();
  return kb.value_or(Keyboard{});
}

TEST(QMKFormat, WritesCellsSplitMarkAndHeader) {
  Grid g{{{0, 1, -1, 5}, {100, 7, 8, 9}}, 2};
  Out out;
  ASSERT_TRUE(g.Format(out, {"Test board", "from somewhere"}).has_value());
  EXPECT_EQ(out.str(),
            "# Test board\n# from somewhere\n"
            " 0  1 |  -  5\n"
            "100  7 |  8  9\n");
  // A board in one piece has no mark, and the text reads back as the same cells.
  Grid one{{{3, -1}, {-1, 12}}, 0};
  EXPECT_EQ(one.Text({}), " 3  -\n - 12\n");
  auto m = layout::Parse("t", g.Text({"x"}));
  ASSERT_TRUE(m.has_value());
  EXPECT_EQ(m->Cells(), g.Cells);
}

TEST(QMKFormat, ReportsAFailedWrite) {
  // Nobody reads the map any more: the pipe's reading end is closed.
  testing::ScopedSignal ignored(SIGPIPE, SIG_IGN);
  auto pipe = *posix::Pipe(O_CLOEXEC);
  pipe[0].Reset();
  Out out(pipe[1].get(), "standard output", Out::Buffering::kLine);
  const Grid g{{{1}}, 0};
  auto st = g.Format(out, {});
  ASSERT_FALSE(st.has_value());
  EXPECT_EQ(st.error().Message(), "writing the map failed");
}

TEST(QMKParse, Failures) {
  struct Case {
    std::string input;
    std::string wantPrefix;
  };
  const Case cases[] = {
      {"{", "keyboard.json: "},
      {"[1, 2]", "keyboard.json: "},
      {R"({"layouts": {"LAYOUT": {"layout": [{"x": "one"}]}}})", "keyboard.json: "},
      {R"({"layouts": {"LAYOUT": {"layout": [{"matrix": [0.5, 1]}]}}})", "keyboard.json: "},
      {R"({"keyboard_name": "x"})",
       "keyboard.json has no layouts (it may inherit them from a parent info.json)"},
      {"null", "keyboard.json has no layouts (it may inherit them from a parent info.json)"},
      // A keyboards-service answer with two definitions is read as a bare definition.
      {R"({"keyboards": {"a": {"layouts": {"L": {"layout": []}}}, "b": {}}})",
       "keyboard.json has no layouts (it may inherit them from a parent info.json)"},
  };
  for (const auto& c : cases) {
    auto kb = Parse(c.input);
    ASSERT_FALSE(kb.has_value()) << c.input;
    EXPECT_TRUE(kb.error().Message().starts_with(c.wantPrefix)) << c.input << ": " << kb.error().Message();
  }
}

TEST(QMKParse, TextThatIsNotJSONIsNamedWithItsPlaceInOurOwnWords) {
  struct Case {
    std::string input;
    std::string want;
  };
  const Case cases[] = {
      {"{", "kb.json: line 1, column 2: json: unexpected end of JSON input"},
      {"{\n  \"layouts\": x\n}",
       "kb.json: line 2, column 14: json: invalid character 'x' looking for beginning of value"},
      {"{\"a\": 1}\n\n  ]", "kb.json: line 3, column 3: json: invalid character ']' after top-level value"},
      {"", "kb.json: line 1, column 1: json: unexpected end of JSON input"},
  };
  for (const auto& c : cases) {
    auto kb = Parse(c.input, "kb.json");
    ASSERT_FALSE(kb.has_value()) << c.input;
    EXPECT_EQ(kb.error().Message(), c.want) << c.input;
    EXPECT_EQ(kb.error().Message().find("json.exception"), std::string::npos);
  }
}

TEST(QMKParse, ReadsWrappedAndBareDefinitions) {
  const std::string bare =
      def({{"LAYOUT", {{0, 0, 0, 0}, {0, 1, 1, 0}}}}, {"[0, 1]", "null", "[0, 0]"}, true);
  for (const std::string& text : {bare, R"({"keyboards": {"test/board": )" + bare + "}}"}) {
    Keyboard kb = parse(text);
    EXPECT_EQ(kb.Name, "Test board");
    ASSERT_TRUE(kb.Layouts.contains("LAYOUT"));
    EXPECT_EQ(kb.Layouts.at("LAYOUT").Keys.size(), 2u);
    ASSERT_EQ(kb.LEDs.size(), 3u);
    EXPECT_FALSE(kb.LEDs[1].HasMatrix);
    EXPECT_TRUE(kb.Split);
  }
  // Keys match without regard to case; a key without a matrix position has none.
  Keyboard kb = parse(R"({"Layouts": {"L": {"Layout": [{"X": 2, "y": 1.5, "w": 2}]}}})");
  ASSERT_EQ(kb.Layouts.at("L").Keys.size(), 1u);
  const Key& k = kb.Layouts.at("L").Keys[0];
  EXPECT_EQ(k.Row, -1);
  EXPECT_EQ(k.X, 2);
  EXPECT_EQ(k.Y, 1.5);
  EXPECT_EQ(k.W, 2);
}

TEST(QMKMap, ChoosesTheLayout) {
  // Equal key counts and no "LAYOUT": the first name in byte order (upper case before lower).
  const auto a = std::vector<std::vector<double>>{{0, 0, 0, 0}, {0, 1, 1, 0}};
  const auto b = std::vector<std::vector<double>>{{0, 1, 0, 0}, {0, 0, 1, 0}};
  const std::vector<std::string> leds = {"[0, 0]", "[0, 1]"};
  auto grid = parse(def({{"LAYOUT_a", a}, {"LAYOUT_B", b}}, leds)).Map({});
  ASSERT_TRUE(grid.has_value());
  EXPECT_EQ(grid->Cells, (Cells{{1, 0}}));
  // "LAYOUT" wins over a larger layout; a named layout wins over both.
  const auto big = std::vector<std::vector<double>>{{0, 0, 0, 0}, {0, 1, 1, 0}, {0, 1, 2, 0}};
  Keyboard kb = parse(def({{"LAYOUT", b}, {"LAYOUT_big", big}, {"LAYOUT_a", a}}, leds));
  EXPECT_EQ(kb.Map({})->Cells, (Cells{{1, 0}}));
  EXPECT_EQ(kb.Map({"LAYOUT_a", false})->Cells, (Cells{{0, 1}}));
  auto missing = kb.Map({"LAYOUT_none", false});
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().Message(), R"(Test board has no layout "LAYOUT_none")");
  // Without "LAYOUT", the layout with most keys.
  EXPECT_EQ(parse(def({{"LAYOUT_big", big}, {"LAYOUT_a", a}}, leds)).Map({})->Cells, (Cells{{0, 1, 1}}));
  // A layout with an empty name competes like any other.
  EXPECT_EQ(parse(def({{"", a}, {"b", {{0, 1, 0, 0}}}}, leds)).Map({})->Cells, (Cells{{0, 1}}));
}

TEST(QMKMap, NumbersLEDsInFirmwareOrder) {
  // Three underglow LEDs without a key come first: the first key LED is number 3.
  const auto keys = std::vector<std::vector<double>>{{0, 0, 0, 0}, {0, 1, 1, 0}};
  auto grid = parse(def({{"LAYOUT", keys}}, {"null", "null", "null", "[0, 0]", "[0, 1]"})).Map({});
  ASSERT_TRUE(grid.has_value());
  EXPECT_EQ(grid->Cells, (Cells{{3, 4}}));
  // A later LED at the same position replaces an earlier one; a key without an LED is -1.
  grid = parse(def({{"LAYOUT", keys}}, {"[0, 0]", "[0, 0]"})).Map({});
  EXPECT_EQ(grid->Cells, (Cells{{1, -1}}));
  auto none = parse(def({{"LAYOUT", keys}}, {"null"})).Map({});
  ASSERT_FALSE(none.has_value());
  EXPECT_EQ(none.error().Message(), "Test board has no rgb_matrix layout");
}

TEST(QMKMap, SplitBoardsSetThumbsAsideAndDropShortInnerColumns) {
  // Left half: columns x 0..3, 4 rows each except the inner column x 3 with 3 keys; thumbs in
  // matrix row 4. Right half mirrored at x 10.., matrix rows 5.., inner column x 10 with 3 keys.
  std::vector<std::vector<double>> keys;
  for (int c = 0; c < 4; ++c) {
    for (int r = 0; r < (c == 3 ? 3 : 4); ++r) keys.push_back({double(r), double(c), double(c), double(r)});
  }
  keys.push_back({4, 0, 2, 4.5});
  keys.push_back({4, 1, 3, 4.5});
  for (int c = 0; c < 4; ++c) {
    for (int r = 0; r < (c == 0 ? 3 : 4); ++r)
      keys.push_back({double(5 + r), double(c), 10.0 + c, double(r)});
  }
  keys.push_back({9, 0, 10, 4.5});
  const std::string text = def({{"LAYOUT", keys}}, ledsFor(keys));
  Keyboard kb = parse(text);

  auto placed = kb.Place({});
  ASSERT_TRUE(placed.has_value()) << placed.error().Message();
  EXPECT_EQ(placed->Grid.Split, 3);
  EXPECT_EQ(
      placed->Grid.Cells,
      (Cells{{0, 4, 8, 20, 24, 28}, {1, 5, 9, 21, 25, 29}, {2, 6, 10, 22, 26, 30}, {3, 7, 11, 23, 27, 31}}));
  // The thumbs and the dropped inner columns are keys without a cell, each with its LED.
  for (size_t k : {12u, 13u, 14u, 15u, 16u, 17u, 18u, 19u, 32u}) {
    EXPECT_EQ(placed->Row[k], -1) << k;
    EXPECT_EQ(placed->Col[k], -1) << k;
    EXPECT_EQ(placed->LEDs[k], int64_t(k)) << k;
  }
  // With Inner the short columns stay.
  auto inner = kb.Map({"", true});
  ASSERT_TRUE(inner.has_value());
  EXPECT_EQ(inner->Split, 4);
  EXPECT_EQ(inner->Cells.size(), 4u);
  EXPECT_EQ(inner->Cells[0].size(), 8u);
  EXPECT_EQ(inner->Cells[3][3], -1);
}

TEST(QMKMap, SplitsByMatrixWhenTheHalvesTouch) {
  // Two 2x2 halves side by side with no gap; split.enabled makes matrix rows 0-1 left and 2-3
  // right, and each half's highest row is its thumb row.
  std::vector<std::vector<double>> keys = {{0, 0, 0, 0}, {0, 1, 1, 0}, {1, 0, 0, 1}, {1, 1, 1, 1},
                                           {2, 0, 2, 0}, {2, 1, 3, 0}, {3, 0, 2, 1}, {3, 1, 3, 1}};
  auto split = parse(def({{"LAYOUT", keys}}, ledsFor(keys), true)).Map({"", true});
  ASSERT_TRUE(split.has_value());
  EXPECT_EQ(split->Split, 2);
  EXPECT_EQ(split->Cells, (Cells{{0, 1, 4, 5}}));
  auto whole = parse(def({{"LAYOUT", keys}}, ledsFor(keys), false)).Map({});
  EXPECT_EQ(whole->Split, 0);
  EXPECT_EQ(whole->Cells, (Cells{{0, 1, 4, 5}, {2, 3, 6, 7}}));
}

TEST(QMKMap, LaysRowStaggeredBoardsOutByRows) {
  // Row 0: keys at x 0, 1, 2, 3, 4; row 1 (y 1.1) staggered by a quarter; a 2-unit key in row 1.
  std::vector<std::vector<double>> keys = {{0, 0, 0, 0},      {0, 1, 1, 0},      {0, 2, 2, 0},
                                           {0, 3, 3, 0},      {0, 4, 4, 0},      {1, 0, 0.25, 1.1},
                                           {1, 1, 1.5, 1, 2}, {1, 2, 3.5, 1.05}, {1, 3, 4.75, 1}};
  auto grid = parse(def({{"LAYOUT", keys}}, ledsFor(keys))).Map({});
  ASSERT_TRUE(grid.has_value()) << grid.error().Message();
  EXPECT_EQ(grid->Split, 0);
  // Centres: 0.75 -> column 0; 2.5 -> 2; 4 -> 4; 5.25 -> 5.
  EXPECT_EQ(grid->Cells, (Cells{{0, 1, 2, 3, 4, -1}, {5, -1, 6, -1, 7, 8}}));
}

TEST(QMKMap, RefusesLayoutsThatWouldGrowWithoutBound) {
  // A row-staggered board whose last key claims to be wider than any grid could be.
  std::vector<std::vector<double>> keys = {{0, 0, 0, 0}, {0, 1, 1, 0}, {0, 2, 2, 0}, {0, 3, 3, 0, 1e300}};
  auto grid = parse(def({{"LAYOUT", keys}}, ledsFor(keys))).Map({});
  ASSERT_FALSE(grid.has_value());
  EXPECT_EQ(grid.error().Message(), "Test board has a key too wide or too far out (x 3, w 1e+300)");
}

TEST(QMKMap, RefusesGridsLargerThanAnyKeyboard) {
  // One tall column beside a long row of single keys: few keys, but rows x columns cells.
  std::vector<std::vector<double>> keys;
  for (int i = 0; i < 1100; ++i) keys.push_back({double(i), 0, 0, double(i)});
  for (int i = 0; i < 1100; ++i) keys.push_back({double(i), 1, 1 + i * 0.25, 0});
  auto grid = parse(def({{"LAYOUT", keys}}, {"[0, 0]"})).Map({});
  ASSERT_FALSE(grid.has_value());
  EXPECT_EQ(grid.error().Message(), "Test board needs a grid of 1100 × 1101 cells, more than a keyboard has");
}

}  // namespace
}  // namespace glintry::qmk
