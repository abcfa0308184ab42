// Tests of the engine's equaliser: settling, symmetry, row colours, gain, reserve, short columns.
#include "engine/equaliser.h"

#include <gtest/gtest.h>

#include <map>

namespace glintry::engine::detail {
namespace {

// Checks an equaliser built from a small text key map, LED by LED, and also calls its settling,
// spreading and height steps directly. Apart from the symmetry-word table, each test takes
// defaults(), changes the settings it is about and passes them to Equaliser::New with a map from
// parse(). Tests of whole frames then go through frameOf(), which returns the colours keyed by LED
// number. The equaliser keeps state between frames, so the order of frameOf() calls matters where
// peaks are on.
constexpr rgb::Colour kRed{255, 0, 0};
constexpr rgb::Colour kGreen{0, 255, 0};
constexpr rgb::Colour kBlue{0, 0, 255};
constexpr rgb::Colour kBlack{};

// The equaliser block's defaults, with peaks off unless a test turns them on.
settings::Equaliser defaults() {
  settings::Equaliser s;
  s.Low = 50;
  s.High = 12000;
  s.Gain = 1;
  s.Colours = {"#00ff00"};
  s.Brightness = 100;
  s.PeakColour = "#ffffff";
  s.PeakHold = std::chrono::milliseconds(400);
  s.PeakFall = 6;
  s.Smoothing = 50;
  s.FPS = 30;
  s.Adapt = true;
  s.Idle = std::chrono::milliseconds(1000);
  return s;
}

// The name is kept in the map and shows up in messages: "t" is what the height error quotes as
// "the t map".
layout::Map parse(std::string_view name, std::string_view text) {
  auto m = layout::Parse(name, text);
  EXPECT_TRUE(m) << m.error().Message();
  return *m;
}

// Writes the levels straight into the equaliser, so no audio is needed; kFine units make one row
// at gain 1. Each call passes the same zero time, so no time passes between two frames of one
// equaliser.
std::map<int64_t, rgb::Colour> frameOf(Equaliser& eq, std::vector<int> levels) {
  eq.levels = std::move(levels);
  bars::Frame f;
  eq.Frame(Clock::Mono{}, f);
  return {f.begin(), f.end()};
}

TEST(Equaliser, RowColoursArePickedNotBlended) {
  struct Case {
    int rows;
    std::vector<rgb::Colour> want;  // bottom first
  };
  // The expected colour index is ⌊level × colours / rows⌋: with 3 colours on 4 rows, levels 0 to 3
  // give 0, 0.75, 1.5 and 2.25, so red, red, green, blue.
  const Case cases[] = {
      {4, {kRed, kRed, kGreen, kBlue}},
      {5, {kRed, kRed, kGreen, kGreen, kBlue}},
      {1, {kRed}},
  };
  for (const auto& c : cases) {
    std::string text;
    for (int r = 0; r < c.rows; ++r) text += std::to_string(c.rows - 1 - r) + "\n";  // LED r at level r
    auto s = defaults();
    s.Colours = {"#ff0000", "#00ff00", "#0000ff"};
    s.Height = c.rows;
    auto eq = Equaliser::New(parse("col", text), s);
    ASSERT_TRUE(eq) << eq.error().Message();
    auto got = frameOf(**eq, {c.rows * kFine});
    for (int level = 0; level < c.rows; ++level)
      EXPECT_EQ(got[level], c.want[level]) << c.rows << " " << level;
  }
}

TEST(Equaliser, ColumnsSettleToTheBottom) {
  // Column 0 has keys only in its top two of four bar rows.
  auto s = defaults();
  s.Height = 4;
  auto eq = Equaliser::New(parse("t", "1 5\n2 6\n- 7\n- 8\n"), s);
  ASSERT_TRUE(eq);
  auto full = frameOf(**eq, {4 * kFine, 0});
  EXPECT_EQ(full[2], kGreen);
  EXPECT_EQ(full[1], kGreen);
  auto half = frameOf(**eq, {2 * kFine, 0});
  // (2 keys × 2 rows + 2) / 4 = 1 row lit: the lower of the two keys, now at the bottom.
  EXPECT_EQ(half[2], kGreen);
  EXPECT_EQ(half[1], kBlack);
  // Column 1 is at level 0, yet its four LEDs are counted: unlit keys stay in the frame as black.
  EXPECT_EQ(half.size(), 6u);

  // Settling moves keys 2 and 1 down to levels 0 and 1, counted from the bottom, and returns the
  // number of keys in each column beside the map.
  auto settled = Settle(*layout::New(parse("t", "1 5\n2 6\n- 7\n- 8\n"), 4));
  ASSERT_TRUE(settled);
  EXPECT_EQ(settled->second, (std::vector<int>{2, 4}));
  EXPECT_EQ(settled->first.LED(0, 0).first, 2);
  EXPECT_EQ(settled->first.LED(0, 1).first, 1);
  EXPECT_FALSE(settled->first.LED(0, 2).second);
}

TEST(Equaliser, Symmetry) {
  struct Case {
    std::string_view word, name;
    Spread want;
  };
  // A known word beats the keyboard's name. An empty or unknown word leaves the choice to the
  // name, so "sideways" on a moonlander still gives centre.
  const Case cases[] = {{"off", "Moonlander", kFlat},       {"", "ZSA Voyager", kCentre},
                        {"", "ergodox_ez", kCentre},        {"", "corne", kFlat},
                        {"centre", "corne", kCentre},       {"edges", "x", kEdges},
                        {"sideways", "moonlander", kCentre}};
  for (const auto& c : cases) EXPECT_EQ(SpreadOf(c.word, c.name), c.want) << c.word << " " << c.name;
}

TEST(Equaliser, CentreMappingInReals) {
  struct Case {
    int columns;
    Spread spread;
    std::vector<int> want;  // the band each column shows
  };
  // With an odd count the middle column stands alone: 9 and 10 columns both need 5 bands.
  const Case cases[] = {
      {10, kCentre, {4, 3, 2, 1, 0, 0, 1, 2, 3, 4}},
      {9, kCentre, {4, 3, 2, 1, 0, 1, 2, 3, 4}},
      {10, kEdges, {0, 1, 2, 3, 4, 4, 3, 2, 1, 0}},
      {3, kFlat, {0, 1, 2}},
  };
  for (const auto& c : cases) {
    std::string row;
    for (int x = 0; x < c.columns; ++x) row += std::to_string(x) + " ";
    auto s = defaults();
    s.Height = 1;
    s.Symmetry = c.spread == kCentre ? "centre" : c.spread == kEdges ? "edges" : "off";
    auto eq = Equaliser::New(parse("t", row + "\n"), s);
    ASSERT_TRUE(eq);
    const int bands = (*eq)->Bands();
    std::vector<int> rows(bands);
    // Each band's height is its own index, so the spread-out result names the band every column
    // took.
    for (int b = 0; b < bands; ++b) rows[b] = b;
    std::vector<int> cols;
    (*eq)->SpreadOut(rows, cols);
    EXPECT_EQ(cols, c.want) << c.columns;
  }
}

TEST(Equaliser, GainRoundsToRowsAndStopsAtTheTop) {
  auto s = defaults();
  s.Height = 4;
  s.Gain = 2;
  auto eq = Equaliser::New(parse("t", "0\n1\n2\n3\n"), s);
  ASSERT_TRUE(eq);
  std::vector<int> rows;
  (*eq)->Heights(std::vector<int>{0, 3, 4, 8, 12, 40}, rows);
  // ⌊level × 2 × 0.125 + 0.5⌋, at most 4.
  EXPECT_EQ(rows, (std::vector<int>{0, 1, 1, 2, 3, 4}));
}

TEST(Equaliser, ReservedLEDsNeverAppear) {
  auto s = defaults();
  s.Height = 2;
  // A reserved LED is left out of the frame altogether, not sent as black, so three of the four
  // keys remain.
  s.Reserve = std::vector<int64_t>{3};
  auto eq = Equaliser::New(parse("t", "0 1\n2 3\n"), s);
  ASSERT_TRUE(eq);
  auto f = frameOf(**eq, {16, 16});
  EXPECT_FALSE(f.contains(3));
  EXPECT_EQ(f.size(), 3u);
}

TEST(Equaliser, RefusedSettings) {
  struct Case {
    std::vector<std::string> colours;
    int64_t height;
    std::string err;
  };
  // An empty colour list is refused like an empty colour, and a later bad entry is refused even
  // after a good one.
  const Case cases[] = {
      {{}, 0, R"(colour "": want #rrggbb)"},
      {{"#00ff00", " nope"}, 0, R"(colour " nope": want #rrggbb)"},
      {{"#00ff00"}, -1, "height -1: the t map has 2 rows"},
  };
  for (const auto& c : cases) {
    auto s = defaults();
    s.Colours = c.colours;
    s.Height = c.height;
    auto eq = Equaliser::New(parse("t", "0 1\n2 3\n"), s);
    ASSERT_FALSE(eq);
    EXPECT_EQ(eq.error().Message(), c.err);
  }
}

TEST(Equaliser, PeaksMarkAboveTheBar) {
  auto s = defaults();
  s.Height = 3;
  s.Peaks = true;
  s.PeakColour = "#0000ff";
  auto eq = Equaliser::New(parse("t", "0\n1\n2\n"), s);
  ASSERT_TRUE(eq);
  ASSERT_TRUE((*eq)->pk);
  // Only raises the peak to row 3; its colours aren't needed.
  frameOf(**eq, {3 * kFine});
  auto f = frameOf(**eq, {kFine});  // the bar fell to 1 row; the peak holds at 3
  EXPECT_EQ(f[2], kGreen);
  EXPECT_EQ(f[1], kBlack);
  EXPECT_EQ(f[0], kBlue);
}

}  // namespace
}  // namespace glintry::engine::detail
