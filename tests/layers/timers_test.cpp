// Tests of the countdown and focus layers.
#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "engine/countdown.h"
#include "engine/focus.h"

namespace glintry::engine::detail {
namespace {

using namespace std::chrono_literals;

// Places small boards under the countdown and focus layers and checks the colours drawn and the
// status read at chosen times. Starts, frames and status reads are handed their time as an offset
// from t0, so a test can jump straight to an edge. Frame draws and also moves the timer on: its
// Drawn result tells first whether it drew, then whether a countdown or phase ended in that call.
// Status only reads, so a phase that has run out stays until the next frame.
constexpr rgb::Colour kBlack{};
const Clock::Mono t0 = Clock::Mono{} + 1000s;

// Negative cells are gaps. The result of FromCells is used unchecked, so the cells must hold at
// least one row that is not empty.
layout::Grid grid(const std::vector<std::vector<int64_t>>& cells) {
  auto m = layout::FromCells("board", cells);
  return {*m, m->Rows()};
}

// Rows of `width` keys numbered from 0, row by row.
layout::Grid board(int rows, int width) {
  std::vector<std::vector<int64_t>> cells(rows, std::vector<int64_t>(width));
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < width; ++c) cells[r][c] = r * width + c;
  }
  return grid(cells);
}

// Works for both layers because their Frame calls have the same shape. The frame starts empty each
// time, so an empty map means that the layer drew nothing. A call at the end of a phase changes
// the layer, so asking twice for the same time can give different answers.
template <class Layer>
std::map<int64_t, rgb::Colour> frameAt(Layer& l, Clock::Mono now, Drawn* drawn = nullptr) {
  bars::Frame f;
  Drawn d = l.Frame(now, f);
  if (drawn) *drawn = d;
  return {f.begin(), f.end()};
}

TEST(ByteOf, RoundsAndLimits) {
  EXPECT_EQ(ByteOf(-3), 0);
  EXPECT_EQ(ByteOf(300), 255);
  EXPECT_EQ(ByteOf(127.5), 128);
  EXPECT_EQ(ByteOf(127.4), 127);
  EXPECT_EQ(ByteOf(0.5), 1);
  // Converting a NaN to an integer is undefined in C++, so it needs an answer of its own, here 0.
  EXPECT_EQ(ByteOf(std::nan("")), 0);
}

TEST(Countdown, KeysOfTheTopTwoRows) {
  CountdownLayer c;
  c.Place(grid({{-1, 5, 6}, {7, -1, 8}, {9, 10, 11}}));
  // The bar runs along the first row and then the second, leaving out gaps; the third row is not
  // part of it.
  EXPECT_EQ(c.Keys(), (std::vector<int64_t>{5, 6, 7, 8}));
  c.Place(grid({{3, 4, 5}}));
  EXPECT_EQ(c.Keys(), (std::vector<int64_t>{3, 4, 5}));
}

TEST(Countdown, DrainsFromGreenThroughAmberToRed) {
  CountdownLayer c;
  c.Place(board(3, 10));  // 20 bar keys, LEDs 0 to 19
  c.Start(t0, 10s, "tea");
  Drawn d;
  auto f = frameAt(c, t0, &d);
  EXPECT_EQ(d, (Drawn{true, false}));
  ASSERT_EQ(f.size(), 20u);
  for (const auto& [led, col] : f) EXPECT_EQ(col, (rgb::Colour{0x00, 0xe6, 0x76})) << led;

  f = frameAt(c, t0 + 5s);
  ASSERT_EQ(f.size(), 20u);
  const rgb::Colour amber{0xff, 0xb0, 0x00};
  // Half the time is left, so 10 of the 20 keys are lit, in the middle colour. Spent keys stay in
  // the frame as black instead of being left out.
  for (const auto& [led, col] : f) EXPECT_EQ(col, led < 10 ? amber : kBlack) << led;

  f = frameAt(c, t0 + 7500ms);
  // A quarter is left: 5 keys, halfway from amber to red. Green is (59 + 176) / 2 = 117.5, which
  // ByteOf rounds to 118.
  const rgb::Colour half{255, ByteOf((0x3b + 0xb0) / 2.0), ByteOf(0x30 / 2.0)};
  for (const auto& [led, col] : f) EXPECT_EQ(col, led < 5 ? half : kBlack) << led;

  // The key at the edge is partly lit: at 2.5 s, 15 keys are left.
  f = frameAt(c, t0 + 2750ms);
  // 7.25 s of 10 s are left, and 0.725 × 20 = 14.5 keys: LEDs 0 to 13 are full, 14 is partly lit
  // and 15 is dark.
  EXPECT_NE(f[14], kBlack);
  EXPECT_LT(f[14].G, f[13].G);
  EXPECT_EQ(f[15], kBlack);

  EXPECT_EQ(c.Status(t0 + 2500ms), (CountdownStatus{"tea", 7.5, 10}));
}

TEST(Countdown, FlashesRedThenEnds) {
  CountdownLayer c;
  c.Place(board(2, 4));
  c.Start(t0, 10s, "");
  const rgb::Colour red{255, 59, 48};
  struct Case {
    Duration at;
    bool lit;
  };
  // The flash lasts 3 s in steps of 200 ms, lit on even steps. At 12799 ms, 2799 / 200 gives step
  // 13, dark; at 12999 ms it is step 14, lit.
  for (const auto& k : {Case{10s, true}, Case{10199ms, true}, Case{10200ms, false}, Case{10400ms, true},
                        Case{12799ms, false}, Case{12999ms, true}}) {
    Drawn d;
    auto f = frameAt(c, t0 + k.at, &d);
    EXPECT_EQ(d, (Drawn{true, false}));
    ASSERT_EQ(f.size(), 8u);
    for (const auto& [led, col] : f) EXPECT_EQ(col, k.lit ? red : kBlack) << k.at.count();
    EXPECT_EQ(c.Status(t0 + k.at), (CountdownStatus{"", 0, 10}));
  }
  Drawn d;
  EXPECT_TRUE(frameAt(c, t0 + 13s, &d).empty());
  // The end is reported by one frame only; the frame a second later has neither flag set.
  EXPECT_EQ(d, (Drawn{false, true}));
  EXPECT_EQ(c.Status(t0 + 13s), CountdownStatus{});
  EXPECT_TRUE(frameAt(c, t0 + 14s, &d).empty());
  EXPECT_EQ(d, (Drawn{false, false}));
}

TEST(Countdown, RestartAndStop) {
  CountdownLayer c;
  c.Place(board(2, 4));
  c.Start(t0, 10s, "one");
  c.Start(t0 + 5s, 60s, "two");
  EXPECT_EQ(c.Status(t0 + 5s), (CountdownStatus{"two", 60, 60}));
  c.Stop();
  EXPECT_FALSE(c.Running());
  EXPECT_EQ(c.Status(t0 + 6s), CountdownStatus{});
  Drawn d;
  EXPECT_TRUE(frameAt(c, t0 + 6s, &d).empty());
  // Stopping by hand is not reported as an end, unlike running out.
  EXPECT_EQ(d, Drawn{});
  // A countdown so long that its end lies past the clock's range still drains and reads.
  c.Start(t0, Duration::max(), "forever");
  EXPECT_EQ(frameAt(c, t0 + 1s).size(), 8u);
}

// Work and rest are in minutes, and a rest of 0 means no break follows. Quiet is on throughout, so
// what Quiet() answers in these tests depends on the phase alone.
settings::Focus focusSettings(int64_t work, int64_t rest, bool homeRow = false) {
  settings::Focus f;
  f.Work = work;
  f.Break = rest;
  f.HomeRow = homeRow;
  f.Quiet = true;
  f.Colour = "#ff0000";
  f.BreakColour = "#0000ff";
  return f;
}

TEST(Focus, WorkBarDrains) {
  FocusLayer f;
  f.Set(focusSettings(25, 5));
  f.Place(board(4, 10));
  f.Start(t0);
  auto m = frameAt(f, t0 + 5min);
  ASSERT_EQ(m.size(), 10u);  // without the home row only the top row is drawn
  const rgb::Colour red{255, 0, 0}, halfRed{127, 0, 0};
  // 20 of 25 minutes are left, so 8 of 10 keys are lit.
  for (int i = 0; i < 10; ++i) EXPECT_EQ(m[i], i < 8 ? red : kBlack) << i;
  m = frameAt(f, t0 + 6min + 15s);
  for (int i = 0; i < 10; ++i) {
    // 18.75 of 25 minutes leave 7.5 keys. The half key is 255 × 0.5 = 127.5 cut to 127, not
    // rounded up as ByteOf would do.
    EXPECT_EQ(m[i], i < 7 ? red : i == 7 ? halfRed : kBlack) << i;
  }
  EXPECT_EQ(f.Status(t0 + 5min), (FocusStatus{"work", 20 * 60, 25 * 60}));
  EXPECT_TRUE(f.Quiet());
}

TEST(Focus, HomeRowDarkensTheBoard) {
  FocusLayer f;
  f.Set(focusSettings(25, 0, true));
  f.Place(board(5, 14));  // 70 keys
  f.Start(t0);
  auto m = frameAt(f, t0);
  ASSERT_EQ(m.size(), 70u);
  for (const auto& [led, c] : m) {
    // LEDs 0 to 13 are the top row with its bar, and 28 to 41 the third row, the home row, at 255
    // × 0.35 = 89.25, cut to 89. The other keys are drawn black, so they cover whatever lies
    // below.
    if (led < 14) {
      EXPECT_EQ(c, (rgb::Colour{255, 0, 0})) << led;
    } else if (led >= 28 && led < 42) {
      EXPECT_EQ(c, (rgb::Colour{89, 0, 0})) << led;  // 35 %
    } else {
      EXPECT_EQ(c, kBlack) << led;
    }
  }
  // With two rows there is no home row: all black but the bar.
  f.Place(board(2, 3));
  m = frameAt(f, t0);
  EXPECT_EQ(
      m, (std::map<int64_t, rgb::Colour>{
             {0, {255, 0, 0}}, {1, {255, 0, 0}}, {2, {255, 0, 0}}, {3, kBlack}, {4, kBlack}, {5, kBlack}}));
}

TEST(Focus, WorkWithoutBreakStops) {
  FocusLayer f;
  f.Set(focusSettings(25, 0));
  f.Place(board(2, 3));
  f.Start(t0);
  EXPECT_EQ(f.Status(t0 + 26min), (FocusStatus{"work", 0, 25 * 60}));  // not moved on before a frame
  Drawn d;
  // With no break set, the frame at exactly 25 minutes stops the layer instead of starting another
  // phase.
  EXPECT_TRUE(frameAt(f, t0 + 25min, &d).empty());
  EXPECT_EQ(d, (Drawn{false, true}));
  EXPECT_EQ(f.Status(t0 + 25min), (FocusStatus{"", 0, 0}));
  EXPECT_FALSE(f.Quiet());
}

TEST(Focus, WorkThenBreakThenOff) {
  FocusLayer f;
  f.Set(focusSettings(25, 5));
  f.Place(board(2, 3));
  // The given ten minutes replace the 25 for the work phase only; the break keeps its own 5
  // minutes.
  f.Start(t0, 10min);
  EXPECT_EQ(f.Status(t0), (FocusStatus{"work", 600, 600}));
  Drawn d;
  frameAt(f, t0 + 10min, &d);
  // The frame that ends the work phase draws nothing but has already switched to the break, so the
  // next call at the same time draws it.
  EXPECT_EQ(d, (Drawn{false, true}));
  EXPECT_EQ(f.Phase(), "break");
  EXPECT_FALSE(f.Quiet());
  EXPECT_EQ(f.Status(t0 + 10min), (FocusStatus{"break", 300, 300}));
  // The break breathes on the top row: 60 % at its start, full at 2 s.
  auto m = frameAt(f, t0 + 10min);
  EXPECT_EQ(m, (std::map<int64_t, rgb::Colour>{{0, {0, 0, 153}}, {1, {0, 0, 153}}, {2, {0, 0, 153}}}));
  m = frameAt(f, t0 + 10min + 2s);
  EXPECT_EQ(m[1], (rgb::Colour{0, 0, 255}));
  frameAt(f, t0 + 15min, &d);
  EXPECT_EQ(d, (Drawn{false, true}));
  EXPECT_FALSE(f.Running());
}

TEST(Focus, UnreadableColourGivesBlackKeys) {
  FocusLayer f;
  auto s = focusSettings(25, 0);
  s.Colour = "red";
  f.Set(s);
  f.Place(board(1, 3));
  f.Start(t0);
  // "red" is not a hex colour. The phase still runs and its keys are drawn, only in black.
  EXPECT_EQ(frameAt(f, t0), (std::map<int64_t, rgb::Colour>{{0, kBlack}, {1, kBlack}, {2, kBlack}}));
}

TEST(Focus, NewSettingsApplyToTheRunningPhase) {
  FocusLayer f;
  f.Set(focusSettings(25, 5));
  f.Place(board(1, 4));
  f.Start(t0);
  f.Set(focusSettings(50, 5));
  // The phase keeps its start and takes the new length: 25 of 50 minutes are left, not a fresh 50.
  EXPECT_EQ(f.Status(t0 + 25min), (FocusStatus{"work", 25 * 60, 50 * 60}));
  f.Stop();
  EXPECT_EQ(f.Status(t0), FocusStatus{});
}

}  // namespace
}  // namespace glintry::engine::detail

namespace glintry::engine {
namespace {

TEST(TimerStatus, Json) {
  // An empty name is left out of the JSON, while an empty phase is written, so a reader can count
  // on finding the phase.
  EXPECT_EQ(json::Write(CountdownStatus{}), R"({"remaining":0,"length":0})");
  EXPECT_EQ(json::Write(CountdownStatus{"tea", 7.5, 10}), R"({"name":"tea","remaining":7.5,"length":10})");
  EXPECT_EQ(json::Write(FocusStatus{}), R"({"phase":"","remaining":0,"length":0})");
  EXPECT_EQ(json::Write(FocusStatus{"work", 1199.25, 1500}),
            R"({"phase":"work","remaining":1199.25,"length":1500})");
}

}  // namespace
}  // namespace glintry::engine
