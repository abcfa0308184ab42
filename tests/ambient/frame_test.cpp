// Boards, frames, colours and the scene factory.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>

#include "ambient/catalogue.h"
#include "ambient/kit.h"
#include "ambient/scene.h"
#include "ambient/scenes.h"

namespace glintry::ambient {
namespace {

using namespace std::chrono_literals;

// Pins down how a Board of LED numbers, the Frame painted over it and the scenes built by New fit
// together. The frame tests write with Light or Fill, then read back by cell through Level and
// Colour or by LED number through LEDs, which is where brightness comes in. Most of them share
// this board of four keys and two negative holes, so lit keys and gaps are covered at once. The
// factory tests build scenes by id and look at the palette inside the concrete type.
Board sample() { return Board{{{0, 1, -1}, {2, -5, 3}}}; }

TEST(Board, RowsColsHas) {
  const Board b = sample();
  EXPECT_EQ(b.Rows(), 2);
  EXPECT_EQ(b.Cols(), 3);
  EXPECT_TRUE(b.has(0, 0));
  EXPECT_FALSE(b.has(0, 2));
  EXPECT_FALSE(b.has(1, 1));  // any negative number is no key
  EXPECT_FALSE(b.has(-1, 0));
  EXPECT_FALSE(b.has(2, 0));
  EXPECT_FALSE(b.has(0, 3));
  EXPECT_EQ(Board{}.Cols(), 0);
  // A ragged row never reads past its end.
  const Board ragged{{{0, 1, 2}, {3}}};
  EXPECT_FALSE(ragged.has(1, 1));
}

// Level 1.7 is stored as 1 and -0.2 as 0. Writes to a hole or off the board leave no trace and
// reads there give 0, so a painter may let a shape run over the edge without checking bounds
// first.
TEST(Frame, LightClampsAndIgnoresCellsWithoutKeys) {
  Frame f = NewFrame(sample());
  f.Light(0, 0, {10, 20, 30}, 1.7);
  f.Light(1, 0, {10, 20, 30}, -0.2);
  f.Light(0, 2, {10, 20, 30}, 1);   // no key
  f.Light(5, 0, {10, 20, 30}, 1);   // off the board
  f.Light(0, -1, {10, 20, 30}, 1);  // off the board
  EXPECT_EQ(f.Level(0, 0), 1);
  EXPECT_EQ(f.Level(1, 0), 0);
  EXPECT_EQ(f.Level(0, 2), 0);
  EXPECT_EQ(f.Level(5, 0), 0);
  EXPECT_EQ(f.Colour(0, 2), (RGB{0, 0, 0}));
  f.Light(0, 0, {1, 2, 3}, 0.5);  // a later Light replaces colour and level
  EXPECT_EQ(f.Colour(0, 0), (RGB{1, 2, 3}));
  EXPECT_EQ(f.Level(0, 0), 0.5);
}

TEST(Frame, NotANumberNeverReachesTheLEDs) {
  Frame f = NewFrame(sample());
  const double nan = std::nan("");
  const double inf = std::numeric_limits<double>::infinity();
  f.Light(0, 0, {nan, 10, inf}, nan);
  // Level 1 keeps the bad channels from being hidden: a NaN level, as in the line above, becomes 0
  // and would blank the whole cell.
  f.Light(0, 1, {nan, -inf, 5}, 1);
  for (const auto& [led, rgb] : f.LEDs(1)) {
    for (double v : rgb) EXPECT_TRUE(std::isfinite(v)) << led;
  }
  EXPECT_EQ(f.Level(0, 0), 0);
  EXPECT_EQ(f.Colour(0, 1), (RGB{0, 0, 5}));
  // Infinite brightness counts as 0, not as full, so a broken setting gives a dark board.
  for (double brightness : {nan, inf}) {
    for (const auto& [led, rgb] : f.LEDs(brightness)) {
      for (double v : rgb) EXPECT_EQ(v, 0) << led;
    }
  }
}

TEST(Frame, LEDsScaleByLevelAndBrightness) {
  Frame f = NewFrame(sample());
  auto leds = f.LEDs(1);
  // LEDs lists each key of the board, lit or not, so a new frame also turns off what an earlier
  // one had lit.
  EXPECT_EQ(leds.size(), 4u);
  for (const auto& [led, rgb] : leds) EXPECT_EQ(rgb, (RGB{0, 0, 0})) << led;
  f.Light(1, 2, {200, 100, 0}, 0.5);
  leds = f.LEDs(0.8);
  // The map goes by LED number, not by cell: (1, 2) holds LED 3. Red is 200 × 0.5 × 0.8 = 80.
  EXPECT_NEAR(leds.at(3)[0], 80, 1e-9);
  EXPECT_NEAR(leds.at(3)[1], 40, 1e-9);
  EXPECT_EQ(leds.at(3)[2], 0);
  // One LED in two cells: the later cell wins.
  Frame twice = NewFrame(Board{{{7, 7}}});
  twice.Light(0, 0, {255, 0, 0}, 1);
  twice.Light(0, 1, {0, 255, 0}, 1);
  EXPECT_EQ(twice.LEDs(1).at(7), (RGB{0, 255, 0}));
}

TEST(Frame, FillLightsEveryKey) {
  Frame f = NewFrame(sample());
  f.Fill({9, 9, 9}, 0.3);
  for (int64_t r = 0; r < 2; ++r) {
    // The expected value comes from has, so the two holes must stay at 0 while the four keys take
    // 0.3.
    for (int64_t c = 0; c < 3; ++c) EXPECT_EQ(f.Level(r, c), sample().has(r, c) ? 0.3 : 0);
  }
  Frame empty = NewFrame(Board{});
  empty.Fill({9, 9, 9}, 1);
  EXPECT_TRUE(empty.LEDs(1).empty());
}

TEST(Hex, ReadsColoursAndFallsBackToWhite) {
  EXPECT_EQ(Hex("#ff8000"), (RGB{255, 128, 0}));
  EXPECT_EQ(Hex("#FF8000"), (RGB{255, 128, 0}));
  EXPECT_EQ(Hex("orange"), (RGB{255, 255, 255}));
  EXPECT_EQ(Hex(""), (RGB{255, 255, 255}));
}

// The palette New built for a scene.
detail::palette paletteOf(Scene& s) {
  // The casts find the concrete type to reach its pal. A scene type not listed here fails the
  // test, so extend the chain before checking another palette.
  if (auto* p = dynamic_cast<detail::rain*>(&s)) return p->pal;
  if (auto* p = dynamic_cast<detail::zen*>(&s)) return p->pal;
  if (auto* p = dynamic_cast<detail::snake*>(&s)) return p->pal;
  ADD_FAILURE() << "no palette reader for this scene";
  return {};
}

TEST(New, BuildsThePaletteFromUserColoursAndDefaults) {
  auto rain = New("rain", 1, {});
  ASSERT_TRUE(rain);
  EXPECT_EQ(paletteOf(**rain).colours,
            (std::vector<RGB>{Hex("#4aa3ff"), Hex("#1d5c99"), Hex("#7fe3d6"), Hex("#0a1a33")}));
  // User colours replace the defaults slot by slot. Zen takes two, so the third is dropped; snake
  // is given one, so its other three slots keep their defaults.
  const RGB mine[] = {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}};
  auto zen = New("zen", 1, mine);
  ASSERT_TRUE(zen);
  EXPECT_EQ(paletteOf(**zen).colours, (std::vector<RGB>{{1, 2, 3}, {4, 5, 6}}));
  auto snake = New("snake", 1, std::span(mine, 1));
  ASSERT_TRUE(snake);
  EXPECT_EQ(paletteOf(**snake).colours,
            (std::vector<RGB>{{1, 2, 3}, Hex("#b3ffcc"), Hex("#ff3b30"), Hex("#0a1a0f")}));
}

// The catalogue and the factory must stay in step: an id that New can't build fails here.
TEST(New, MakesEveryCatalogueScene) {
  for (const auto& id : IDs()) {
    auto s = New(id, 1, {});
    ASSERT_TRUE(s) << id;
    ASSERT_NE(*s, nullptr) << id;
  }
}

TEST(New, RefusesUnknownIdsListingTheCatalogue) {
  for (const char* id : {"Rain", "mine:rain", ""}) {
    auto s = New(id, 1, {});
    ASSERT_FALSE(s);
    // The ids appear in catalogue order, so adding or moving a scene means changing this text too.
    EXPECT_EQ(s.error().Message(),
              Sprintf("no scene %q: want one of [rain zen autumn aurora ocean fireflies snow embers "
                      "breathing lava starfield code sunrise snake pong blocks rows-clock "
                      "ring-clock spelled-clock binary-clock]",
                      id));
  }
  // Written out by hand, because the expectation above relies on Sprintf for its quoting.
  EXPECT_EQ(New("Rain", 1, {}).error().Message().substr(0, 17), "no scene \"Rain\": ");
}

TEST(SceneTime, ScalesBySpeedWithoutOverflow) {
  EXPECT_EQ(SceneTime(10s, 100), 10s);
  EXPECT_EQ(SceneTime(10s, 200), 20s);
  EXPECT_EQ(SceneTime(10s, 0), 100ms);  // below 1 % counts as 1 %
  EXPECT_EQ(SceneTime(10s, -5), 100ms);
  // A year at 400 %: the product of nanoseconds and percent overflows 64 bits, the result doesn't.
  const auto year = std::chrono::duration_cast<Duration>(std::chrono::hours(24 * 365));
  // A year is about 3.15e16 ns; times 400 that is 1.26e19, above the signed limit of 9.2e18, while
  // four years are only 1.26e17 ns.
  EXPECT_EQ(SceneTime(year, 400), year * 4);
  // Where the result itself doesn't fit, it stops at the nearest limit instead of wrapping round.
  EXPECT_EQ(SceneTime(Duration::max(), 400), Duration::max());
  EXPECT_EQ(SceneTime(Duration::min(), 400), Duration::min());
}

TEST(LocalTimeOfDay, ReadsTheLocalClock) {
  const auto now = std::chrono::system_clock::now();
  const TimeOfDay t = LocalTimeOfDay(now);
  EXPECT_GE(t.Hour, 0);
  EXPECT_LE(t.Hour, 23);
  EXPECT_GE(t.Minute, 0);
  EXPECT_LE(t.Minute, 59);
  EXPECT_GE(t.Second, 0);
  // 60 is allowed for a leap second. Only ranges are checked, since the values depend on the
  // machine's time zone.
  EXPECT_LE(t.Second, 60);
}

}  // namespace
}  // namespace glintry::ambient
