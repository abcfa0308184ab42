// Tests of the typing layer: words a minute, the day's counts and best, and its pictures.
#include "engine/typing.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <map>
#include <string>
#include <vector>

namespace glintry::engine::detail {
namespace {

using namespace std::chrono_literals;

// Feeds timed key presses to a TypingLayer and checks the typing speed, the day's counts and best,
// and the colours of the different looks. Two kinds of time are kept apart: presses and frames
// carry a monotonic time chosen by the test, while the date comes from a callback that reads a
// string in the Fixture. Speed looks at the last 15 s of presses only, whereas counts last for the
// day. Picture tests call Set and Place before they read a frame; LocalDay and Blend are tested on
// their own.
constexpr rgb::Colour kBlack{};
// Fixture::type reaches back almost 15 s before the time it is given, so the start has to lie well
// past the clock's zero.
const Clock::Mono t0 = Clock::Mono{} + 1000s;

layout::Grid grid(const std::vector<std::vector<int64_t>>& cells) {
  auto m = layout::FromCells("board", cells);
  return {*m, m->Rows()};
}

// On a board of one row the LED number is also the column, so the ripple tests can read distances
// from the key straight off the LED numbers.
layout::Grid board(int rows, int width) {
  std::vector<std::vector<int64_t>> cells(rows, std::vector<int64_t>(width));
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < width; ++c) cells[r][c] = r * width + c;
  }
  return grid(cells);
}

settings::Typing look(std::string name, std::vector<std::string> colours = {"#ffffff"}) {
  settings::Typing t;
  t.Look = std::move(name);
  t.Colours = std::move(colours);
  return t;
}

// The callback captures this, so a test changes the date by assigning day. The day is declared
// before the layer so that it exists first, and a copied Fixture would still read the day of the
// one it came from.
struct Fixture {
  std::string day = "2026-12-17";
  TypingLayer layer{[this] { return day; }};

  std::map<int64_t, rgb::Colour> frameAt(Clock::Mono now) {
    bars::Frame f;
    layer.Frame(now, f);
    return {f.begin(), f.end()};
  }
  // n presses of LED 0 spread evenly over the 15 s before `now`, the last one at `now`.
  void type(int n, Clock::Mono now) {
    // Goes from the oldest press to the newest, so the layer gets them in time order. With n = 60
    // they are 250 ms apart and the oldest is 14.75 s old. With n = 0 the loop never runs, so
    // nothing is divided by zero.
    for (int i = n - 1; i >= 0; --i) layer.Press(0, now - i * (window / n));
  }
};

TEST(Typing, WordsAMinute) {
  struct Case {
    int presses;
    int64_t want;
  };
  // Five presses count as a word and 15 s are a quarter of a minute, so the speed is presses ×
  // 0.8, rounded to the nearest: 61 gives 48.8 and so 49, 3 gives 2.4 and so 2.
  for (const auto& c : {Case{60, 48}, Case{61, 49}, Case{0, 0}, Case{1, 1}, Case{37, 30}, Case{3, 2}}) {
    Fixture f;
    f.type(c.presses, t0);
    EXPECT_EQ(f.layer.WPM(t0), c.want) << c.presses;
  }
}

TEST(Typing, PressesExactlyFifteenSecondsOldStillCount) {
  Fixture f;
  f.layer.Press(1, t0);
  EXPECT_EQ(f.layer.Status(t0 + 15s).WPM, 1);
  EXPECT_EQ(f.layer.Status(t0 + 15001ms).WPM, 0);
  EXPECT_EQ(f.layer.Status(t0 + 15001ms).Today, 1);  // the day's count stays
}

TEST(Typing, BestFollowsStatusReads) {
  Fixture f;
  f.type(60, t0);
  EXPECT_EQ(f.layer.Status(t0).Best, 48);
  f.type(75, t0 + 20s);  // 60 words a minute, never read
  // Drops the presses that are now too old. Best is taken when the status is read, and nobody read
  // it during the faster burst, so it stays at 48.
  f.layer.Trim(t0 + 60s);
  auto s = f.layer.Status(t0 + 60s);
  EXPECT_EQ(s.WPM, 0);
  EXPECT_EQ(s.Best, 48);
  EXPECT_EQ(s.Today, 135);
  EXPECT_EQ(s.Counts, (std::map<int64_t, int64_t>{{0, 135}}));
  EXPECT_EQ(s.Day, "2026-12-17");
}

TEST(Typing, RestoreTakesOnlyTodaysCounts) {
  Fixture f;
  f.layer.Restore("2026-12-16", {{3, 10}}, t0);
  EXPECT_TRUE(f.layer.Status(t0).Counts.empty());
  f.layer.Press(4, t0);
  f.layer.Restore("2026-12-17", {{3, 10}, {5, 2}}, t0);
  auto s = f.layer.Status(t0);
  // Restoring replaces the counts instead of adding to them: the press of LED 4 just before is
  // gone, and today's total is 10 + 2.
  EXPECT_EQ(s.Counts, (std::map<int64_t, int64_t>{{3, 10}, {5, 2}}));
  EXPECT_EQ(s.Today, 12);
}

TEST(Typing, ANewDayStartsAfresh) {
  Fixture f;
  f.type(60, t0);
  EXPECT_EQ(f.layer.Status(t0).Best, 48);
  f.day = "2026-12-18";
  // This press is the first call to see the new date. The old counts are cleared before it is
  // counted, so it is the only one left.
  f.layer.Press(7, t0 + 1s);
  auto s = f.layer.Status(t0 + 1s);
  EXPECT_EQ(s.Counts, (std::map<int64_t, int64_t>{{7, 1}}));
  EXPECT_EQ(s.Today, 1);
  EXPECT_EQ(s.Day, "2026-12-18");
  EXPECT_EQ(s.Best, s.WPM);  // best started again from 0; the recent presses stay
  // Old presses are now 1 s + i × 250 ms old, which is within 15 s for i up to 56. With the new
  // one that makes 58 × 0.8 = 46.4, rounded to 46.
  EXPECT_EQ(s.WPM, 46);      // 57 of the 60 presses are within 15 s, and the new one
}

TEST(Typing, StatusJson) {
  TypingStatus s{48, 50, 3, {{2, 1}, {10, 2}}, "2026-12-17"};
  // The counts are ordered by their keys as text, so "10" comes before "2", though the map holds 2
  // first.
  EXPECT_EQ(json::Write(s), R"({"wpm":48,"best":50,"today":3,"counts":{"10":2,"2":1},"day":"2026-12-17"})");
}

TEST(Typing, LocalDay) {
  const char* old = std::getenv("TZ");
  // Copied because setenv may overwrite the text that getenv points to. Whether TZ was set at all
  // is kept apart from its value, so that an unset TZ is unset again at the end.
  std::string saved = old ? old : "";
  // 2026-12-17 23:30 UTC.
  const auto t = Clock::Wall{} + std::chrono::seconds(1797550200);
  setenv("TZ", "UTC0", 1);
  tzset();
  EXPECT_EQ(LocalDay(t), "2026-12-17");
  // In a POSIX TZ string the offset is what is added to local time to reach UTC, so a minus sign
  // means ahead: 23:30 plus 14 hours is 13:30 the next day.
  setenv("TZ", "XST-14", 1);  // fourteen hours ahead
  tzset();
  EXPECT_EQ(LocalDay(t), "2026-12-18");
  if (old) {
    setenv("TZ", saved.c_str(), 1);
  } else {
    unsetenv("TZ");
  }
  tzset();
}

TEST(Blend, Ramps) {
  const std::vector<rgb::Colour> ramp{{0, 0, 255}, {255, 0, 0}};
  EXPECT_EQ(Blend(ramp, 0), (rgb::Colour{0, 0, 255}));
  EXPECT_EQ(Blend(ramp, 1), (rgb::Colour{255, 0, 0}));
  // Halfway is 127.5, cut to 127. Positions outside 0 to 1, below, are held at the nearer end.
  EXPECT_EQ(Blend(ramp, 0.5), (rgb::Colour{127, 0, 127}));
  EXPECT_EQ(Blend(ramp, 7), (rgb::Colour{255, 0, 0}));
  EXPECT_EQ(Blend(ramp, -1), (rgb::Colour{0, 0, 255}));
  const std::vector<rgb::Colour> one{{9, 8, 7}};
  EXPECT_EQ(Blend(one, 0.7), (rgb::Colour{9, 8, 7}));
  EXPECT_EQ(Blend({}, 0.7), kBlack);
}

TEST(Typing, HeatMap) {
  Fixture f;
  f.layer.Set(look("heatmap"));
  f.layer.Place(board(2, 4));
  for (int i = 0; i < 8; ++i) f.layer.Press(1, t0);
  for (int i = 0; i < 4; ++i) f.layer.Press(6, t0);
  f.layer.Press(99, t0);  // no place on the map
  // An hour later the presses are far outside the 15 s window, but the heat map is drawn from the
  // day's counts. LED 1 has the most presses and sets the top of the scale; LED 6 has half as
  // many.
  auto m = f.frameAt(t0 + 1h);
  ASSERT_EQ(m.size(), 8u);
  EXPECT_EQ(m[1], (rgb::Colour{255, 210, 0}));
  // Halfway along the ramp is (255, 92, 0); at 62.5 %.
  EXPECT_EQ(m[6], (rgb::Colour{159, 57, 0}));
  EXPECT_EQ(m[0], kBlack);
}

TEST(Typing, AfterglowCoolsAlongTheStops) {
  Fixture f;
  f.layer.Set(look("afterglow", {"#ffffff", "#0000ff"}));
  f.layer.Place(board(1, 4));
  f.layer.Press(2, t0);
  auto m = f.frameAt(t0);
  EXPECT_EQ(m[2], (rgb::Colour{255, 255, 255}));
  m = f.frameAt(t0 + 600ms);
  // The glow lasts 1.2 s. At half of it the colour is (127, 127, 255), and half of that brightness
  // gives these values.
  EXPECT_EQ(m[2], (rgb::Colour{63, 63, 127}));  // halfway to blue, at half
  EXPECT_EQ(m[1], kBlack);
  m = f.frameAt(t0 + 1200ms);
  EXPECT_EQ(m[2], kBlack);
  // The newest press of a key wins.
  f.layer.Press(2, t0 + 2s);
  f.layer.Press(2, t0 + 2300ms);
  m = f.frameAt(t0 + 2300ms);
  EXPECT_EQ(m[2], (rgb::Colour{255, 255, 255}));
}

TEST(Typing, RippleSpreadsWithColourByDistance) {
  Fixture f;
  f.layer.Set(look("ripple", {"#0000ff", "#ff0000"}));
  f.layer.Place(board(1, 12));
  f.layer.Press(0, t0);
  auto m = f.frameAt(t0);
  EXPECT_EQ(m[0], (rgb::Colour{0, 0, 255}));  // blue at the key
  EXPECT_EQ(m[1], kBlack);
  // At 6/7 s the ring stands 6 keys out, red there, fading to 1/21 of full.
  m = f.frameAt(t0 + std::chrono::nanoseconds(6'000'000'000 / 7));
  // The colour follows the distance from the key, not the age of the press: the first colour at
  // the key, the last one six keys out.
  EXPECT_EQ(m[6].B, 0);
  EXPECT_GT(m[6].R, 0);
  EXPECT_EQ(m[0], kBlack);
  // One colour only scales that colour.
  Fixture g;
  g.layer.Set(look("nonsense", {"#ff8000"}));  // an unknown look draws the ripple
  g.layer.Place(board(1, 12));
  g.layer.Press(0, t0);
  m = g.frameAt(t0 + 300ms);  // ring at 2.1 keys, fade 2/3
  // LED 2 lies 0.1 key off the ring, which takes the fade of 0.67 down to about 0.58: 255 becomes
  // 148 and 128 becomes 74.
  EXPECT_EQ(m[2], (rgb::Colour{148, 74, 0}));
  EXPECT_EQ(m[5], kBlack);
}

TEST(Typing, Gauge) {
  struct Case {
    int presses;
    std::vector<double> lit;  // share of each top key's colour
  };
  const Case cases[] = {
      {37, {1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0}},    // 30 words a minute
      {40, {1, 1, 1, 1, 1, 1, 0.4, 0, 0, 0, 0, 0}},  // 32
      {75, {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}},    // 60
      {90, {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}},    // 72
  };
  // Lit keys are speed / target × 12: 32 / 60 × 12 = 6.4, so six are full and the seventh is at
  // 0.4. The rounded speed is used, so 37 presses, 29.6 words a minute, light exactly six. Above
  // the target the row is simply full.
  for (const auto& c : cases) {
    Fixture f;
    auto t = look("heatmap");
    t.Gauge = true;
    t.Target = 60;
    f.layer.Set(t);
    f.layer.Place(board(2, 12));
    f.type(c.presses, t0);
    auto m = f.frameAt(t0);
    const std::vector<rgb::Colour> meter{{0, 230, 118}, {255, 214, 10}, {255, 59, 48}};
    for (int j = 0; j < 12; ++j) {
      // A key's colour depends on its place in the row alone; speed only changes how much of it is
      // shown.
      rgb::Colour full = Blend(meter, j / 11.0);
      auto part = [&](uint8_t v) { return static_cast<uint8_t>(v * c.lit[j]); };
      EXPECT_EQ(m[j], (rgb::Colour{part(full.R), part(full.G), part(full.B)})) << c.presses << " key " << j;
    }
  }
}

TEST(Typing, NoGaugeWithoutATopRowOfKeys) {
  Fixture f;
  auto t = look("heatmap");
  t.Gauge = true;
  t.Target = 60;
  f.layer.Set(t);
  f.layer.Place(grid({{-1, -1}, {0, 1}}));
  f.type(75, t0);
  auto m = f.frameAt(t0);
  EXPECT_EQ(m.size(), 2u);
  // LED 1 would be lit if the gauge moved down to the first row that has keys.
  EXPECT_EQ(m[1], kBlack);
}

}  // namespace
}  // namespace glintry::engine::detail
