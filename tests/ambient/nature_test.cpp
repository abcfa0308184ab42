// The nature and mood scenes: spawning, movement, the snow pile, the breathing and daylight cycles.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <numbers>

#include "ambient/scene.h"
#include "ambient/scenes.h"
#include "support.h"

namespace glintry::ambient {
namespace {

using namespace std::chrono_literals;
using detail::drop;

using testing::full;

// Checks the weather and mood scenes in two ways. Scenes that keep moving things are made as their
// concrete type, given drops, flakes or splashes by hand and a last tick time, and then painted so
// that a known time step passes. Scenes that depend on the scene time alone are built through New
// and judged only by the frame they paint. Both kinds are also run on boards with no keys, columns
// or rows, or with a changing width.
template <class T>
std::unique_ptr<T> make(std::string_view id, uint64_t seed = 1) {
  auto s = New(id, seed, {});
  EXPECT_TRUE(s) << id;
  return std::unique_ptr<T>(dynamic_cast<T*>(s->release()));
}

// The sizes of a stateful scene's lists of moving things.
size_t moving(Scene& s) {
  // A scene type without a branch here counts as 0 and would pass the spawn tests unseen, so each
  // id in kMoving needs one.
  if (auto* p = dynamic_cast<detail::rain*>(&s)) return p->drops.size() + p->splashes.size();
  if (auto* p = dynamic_cast<detail::autumn*>(&s)) return p->leaves.size();
  if (auto* p = dynamic_cast<detail::snow*>(&s)) return p->flakes.size();
  if (auto* p = dynamic_cast<detail::embers*>(&s)) return p->sparks.size();
  if (auto* p = dynamic_cast<detail::starfield*>(&s)) return p->stars.size();
  if (auto* p = dynamic_cast<detail::code*>(&s)) return p->streams.size();
  return 0;
}

const char* const kMoving[] = {"rain", "autumn", "snow", "embers", "starfield", "code"};

// The first step is measured from the scene's start, so a paint at 0 s has no time step, and
// chance gives no event for a step of 0.
TEST(Nature, FirstPaintAtZeroSpawnsAndMovesNothing) {
  for (const char* id : kMoving) {
    auto s = New(id, 7, {});
    ASSERT_TRUE(s);
    Frame f = NewFrame(full(5, 12));
    (*s)->Paint(f, 0s, {});
    EXPECT_EQ(moving(**s), 0u) << id;
  }
}

TEST(Nature, BoardsWithoutColumnsOrRowsSpawnNothing) {
  const Board noColumns{{{}, {}, {}}};
  for (const char* id : kMoving) {
    auto s = New(id, 7, {});
    ASSERT_TRUE(s);
    // Starts at 1 so that time passes from the first paint on. The 600 paints cover 30 s, long
    // enough for births to fall due.
    for (int i = 1; i <= 600; ++i) {
      // Starfield is tested without rows, the others with rows but no columns.
      Frame f = NewFrame(std::string_view(id) == "starfield" ? Board{} : noColumns);
      (*s)->Paint(f, i * 50ms, {});
      EXPECT_TRUE(f.LEDs(1).empty());
    }
    // Autumn's leaves don't need a column to be born; they blow off the empty board quickly.
    EXPECT_LE(moving(**s), std::string_view(id) == "autumn" ? 5u : 0u) << id;
  }
}

TEST(Rain, DropStartsOnTheTopRowAndSplashesAtTheBottom) {
  auto r = make<detail::rain>("rain");
  // A drop holds its column, its height y in rows from the top, and its speed in rows a second.
  r->drops.push_back(drop{1, -0.5, 0});
  r->tick.last = 1s;
  Frame f = NewFrame(full(3, 4));
  r->Paint(f, 1s, {});  // dt 0: nothing moves, nothing is born
  // y is cut towards zero, so -0.5 already shows on row 0; rounding down would hide the drop above
  // the board.
  EXPECT_EQ(f.Level(0, 1), 0.9);
  EXPECT_EQ(f.Colour(0, 1), r->pal.at(0));
  EXPECT_EQ(f.Level(1, 1), 0.12);  // sky
  // A drop one row further down draws its trail above it.
  r->drops[0].y = 1.5;
  Frame g = NewFrame(full(3, 4));
  r->Paint(g, 1s, {});
  EXPECT_EQ(g.Level(1, 1), 0.9);
  EXPECT_EQ(g.Level(0, 1), 0.35);
  EXPECT_EQ(g.Colour(0, 1), r->pal.at(1));
  // It splashes on the tick on which y reaches R.
  r->drops[0] = drop{2, 2.5, 5};
  Frame h = NewFrame(full(3, 4));
  r->Paint(h, 1100ms, {});
  ASSERT_FALSE(r->splashes.empty());
  // The drop reaches 2.5 + 5 × 0.1 = 3, the row count, and leaves a splash with its column and the
  // time of this paint.
  EXPECT_EQ(r->splashes[0], (std::pair<int64_t, double>{2, 1.1}));
  EXPECT_EQ(h.Level(2, 2), 0.7);  // k = 0: the splash's own key
}

TEST(Rain, SplashAtTheEdgeLightsOnlyKeysThatExist) {
  auto r = make<detail::rain>("rain");
  r->tick.last = 1350ms;
  r->splashes.emplace_back(0, 1.0);  // k = 0.5 at 1.35 s: keys one to each side
  Frame f = NewFrame(full(2, 4));
  r->Paint(f, 1350ms, {});
  // The age of 0.35 s is half of the splash's 0.7 s, so the level is 0.7 × 0.5. The partner key at
  // column -1 is off the board and is ignored.
  EXPECT_NEAR(f.Level(1, 1), 0.35, 1e-12);
  EXPECT_EQ(f.Colour(1, 1), r->pal.at(2));
  // The splash spreads as a ring: its own column has gone back to the sky level.
  EXPECT_EQ(f.Level(1, 0), 0.12);
  EXPECT_EQ(f.Level(1, 2), 0.12);
  // Faded out after 0.7 s.
  Frame g = NewFrame(full(2, 4));
  r->Paint(g, 1800ms, {});
  EXPECT_TRUE(r->splashes.empty());
}

TEST(Rain, AfterTheClockWentBackThingsMoveOneShortStep) {
  auto r = make<detail::rain>("rain");
  r->tick.last = 10s;
  r->drops.push_back(drop{0, 1, 2.5});
  r->splashes.emplace_back(1, 9.9);
  Frame f = NewFrame(full(6, 6));
  r->Paint(f, 5s, {});
  // Going back 5 s counts as a step of 0.016 s, so the drop still falls, from 1 to 1.04, rather
  // than rising.
  EXPECT_DOUBLE_EQ(r->drops[0].y, 1 + 2.5 * 0.016);
  // A splash dated in the scene's future is over.
  EXPECT_TRUE(r->splashes.empty());
}

TEST(Snow, PileFillsToOneAndMeltsInThirtySeconds) {
  auto s = make<detail::snow>("snow");
  s->tick.last = 1s;
  Frame f = NewFrame(full(3, 4));
  // The flakes are already below the three rows, so they land although they have no speed and no
  // time passes.
  for (int i = 0; i < 4; ++i) s->flakes.push_back(drop{1, 5, 0});  // all land at once
  s->Paint(f, 1s, {});
  ASSERT_EQ(s->pile.size(), 4u);
  // Each flake adds 0.34, so four would make 1.36; the pile is capped at 1.
  EXPECT_EQ(s->pile[1], 1);
  EXPECT_EQ(f.Level(2, 1), 0.85);
  EXPECT_EQ(f.Level(2, 0), 0.18);
  // 30 s of melting with no new flakes (steps of 100 ms, spawns removed as they appear).
  Duration t = 1s;
  for (int i = 0; i < 300; ++i) {
    // 100 ms is the longest step the ticker takes in full. With longer ones each paint would melt
    // only 0.016 s worth, and the pile would outlast the 30 s.
    t += 100ms;
    s->flakes.clear();
    Frame g = NewFrame(full(3, 4));
    s->Paint(g, t, {});
  }
  s->flakes.clear();
  EXPECT_NEAR(s->pile[1], 0, 1e-9);
  Frame h = NewFrame(full(3, 4));
  s->flakes.clear();
  s->Paint(h, t + 100ms, {});
  EXPECT_EQ(h.Level(2, 1), 0.18);
}

TEST(Snow, ThreeFlakesFillAColumn) {
  auto s = make<detail::snow>("snow");
  s->tick.last = 1s;
  for (int i = 0; i < 3; ++i) s->flakes.push_back(drop{0, 5, 0});
  Frame f = NewFrame(full(3, 2));
  // The paints at 1 s have a time step of 0, so no melting blurs the sum: 3 × 0.34 = 1.02, capped
  // at 1.
  s->Paint(f, 1s, {});
  EXPECT_EQ(s->pile[0], 1);
  s->flakes.push_back(drop{0, 5, 0});
  s->Paint(f, 1s, {});
  EXPECT_EQ(s->pile[0], 1);
}

TEST(Snow, NarrowingBoardDropsFlakesOfLostColumns) {
  auto s = make<detail::snow>("snow");
  Frame wide = NewFrame(full(4, 12));
  s->Paint(wide, 16ms, {});
  // At speed 1 for 0.1 s each flake goes from 2.95 to 3.05, past row 3, the last of four.
  for (int64_t c = 0; c < 12; ++c) s->flakes.push_back(drop{c, 2.95, 1});
  Frame narrow = NewFrame(full(4, 5));
  s->Paint(narrow, 116ms, {});  // every flake lands; only columns 0 to 4 remain
  // The pile must shrink to the new width before the flakes land, and those of columns 5 to 11
  // must not be counted into it.
  ASSERT_EQ(s->pile.size(), 5u);
  // Melting takes 1/30 a second and comes after landing; the other way round the depth would be
  // the full 0.34.
  for (double depth : s->pile) EXPECT_NEAR(depth, 0.34 - 0.1 / 30, 1e-12);
  for (int i = 0; i < 2000; ++i) {
    // The width changes with each paint, from 1 to 7 and back to 1, while flakes are in the air.
    // There is nothing to expect beyond the scene getting through it.
    Frame g = NewFrame(full(4, 1 + i % 7));
    s->Paint(g, 116ms + i * 40ms, {});
  }
}

TEST(Breathing, PhaseTable) {
  // The breath repeats every 16 s, so 18 s gives the same as 2 s. Time before the start isn't
  // wrapped: -2 s gives -0.5, which Light turns into 0 when it is painted.
  const struct {
    Duration d;
    std::string_view phase;
    double level;
  } cases[] = {{0s, "in", 0},    {2s, "in", 0.5},  {5s, "hold", 1}, {10s, "out", 0.5},
               {13s, "rest", 0}, {18s, "in", 0.5}, {16s, "in", 0},  {-2s, "in", -0.5}};
  for (const auto& c : cases) {
    const auto [phase, level] = BreathPhase(c.d);
    EXPECT_EQ(phase, c.phase) << c.d.count();
    EXPECT_DOUBLE_EQ(level, c.level) << c.d.count();
  }
}

TEST(Breathing, RowsFillFromTheBottom) {
  auto s = New("breathing", 1, {});
  Frame f = NewFrame(full(4, 3));
  (*s)->Paint(f, 2s, {});  // f = 0.5, h = 2
  // A level of 0.5 on four rows fills h = 2 rows, counted from the bottom, at 0.75; the rows above
  // stay at 0.05.
  EXPECT_EQ(f.Level(3, 0), 0.75);
  EXPECT_EQ(f.Level(2, 2), 0.75);
  EXPECT_EQ(f.Level(1, 1), 0.05);
  EXPECT_EQ(f.Level(0, 0), 0.05);
  Frame g = NewFrame(full(4, 3));
  (*s)->Paint(g, 2500ms, {});  // h = 2.5: the third row from the bottom half lit
  // 2.5 s is 0.625 of the way in, and 0.625 × 4 = 2.5 rows. The half row gets half of the 0.75.
  EXPECT_DOUBLE_EQ(g.Level(1, 0), 0.375);
}

TEST(Daylight, CycleValues) {
  // This is the smoothstep value at a quarter, 0.25² × (3 - 2 × 0.25), so the scene starts with
  // the sunrise under way. The cycle lasts 100 s and comes back to it.
  EXPECT_DOUBLE_EQ(Daylight(0s), 0.15625);
  EXPECT_DOUBLE_EQ(Daylight(45s), 1);
  EXPECT_DOUBLE_EQ(Daylight(55s), 1);
  EXPECT_DOUBLE_EQ(Daylight(85s), 0);
  EXPECT_DOUBLE_EQ(Daylight(100s), 0.15625);
  EXPECT_DOUBLE_EQ(Daylight(75s), 0.5);  // halfway through the sunset
  // A remainder of a negative time is negative too and must be brought back into the cycle.
  // Duration::min() has no positive counterpart, so negating it would overflow.
  for (Duration d : {Duration(-1s), Duration(-20s), Duration(-1000s), Duration::min(), Duration::max()}) {
    const double v = Daylight(d);
    EXPECT_GE(v, 0) << d.count();
    EXPECT_LE(v, 1) << d.count();
  }
}

// A firefly has no key to sit on here, so the scene must get by without choosing one.
TEST(Fireflies, BoardWithoutKeysShowsNothing) {
  auto s = New("fireflies", 1, {});
  Board holes{{{-1, -1, -1}, {-1, -1, -1}}};
  for (int i = 0; i < 100; ++i) {
    Frame f = NewFrame(holes);
    (*s)->Paint(f, i * 100ms, {});
    EXPECT_TRUE(f.LEDs(1).empty());
  }
}

TEST(Fireflies, SevenFliesAtMost) {
  auto s = New("fireflies", 1, {});
  for (int i = 0; i < 200; ++i) {
    Frame f = NewFrame(full(6, 15));
    (*s)->Paint(f, i * 77ms, {});
    // 0.2 is the background level, so any other level on a key is taken for a fly.
    int lit = 0;
    for (int64_t r = 0; r < 6; ++r) {
      for (int64_t c = 0; c < 15; ++c) lit += f.Level(r, c) != 0.2;
    }
    EXPECT_LE(lit, 7);
  }
}

TEST(Zen, ExactCell) {
  auto s = New("zen", 1, {});
  Frame f = NewFrame(full(3, 5));
  (*s)->Paint(f, 4s, {});
  const double sec = 4;
  // The wave shifts by 0.35 for each column and 0.2 for each row, and comes round about every 16
  // s.
  EXPECT_DOUBLE_EQ(f.Level(2, 3), 0.18 + 0.16 * std::sin(sec / 2.6 - 0.35 * 3 + 0.2 * 2));
  const RGB a = Hex("#2dd4bf"), b = Hex("#8b5cf6");
  // Brings the sine into 0 to 1 to mix the first two colours, a swing that takes about 57 s.
  const double t = (std::sin(sec / 9) + 1) / 2;
  for (int i = 0; i < 3; ++i) EXPECT_DOUBLE_EQ(f.Colour(2, 3)[i], a[i] + (b[i] - a[i]) * t);
}

TEST(Ocean, WaterCrestAndAir) {
  auto s = New("ocean", 1, {});
  Frame f = NewFrame(full(6, 4));
  (*s)->Paint(f, 0s, {});
  // Column 0 at s = 0: h = 1.6, so height 1 (the bottom row) is crest and height 2 air.
  EXPECT_EQ(f.Level(5, 0), 0.85);
  EXPECT_EQ(f.Level(4, 0), 0.06);  // height 2 is air
  EXPECT_EQ(f.Colour(5, 0), Hex("#e8f6ff"));
}

// These scenes work out each frame from the time and the cell alone. One that starts to draw
// random numbers from its seed would fail here and belongs with the moving scenes.
TEST(PureScenes, SameTimeSameFrameWhateverTheSeed) {
  for (const char* id : {"zen", "aurora", "ocean", "fireflies", "breathing", "lava", "sunrise"}) {
    auto a = New(id, 1, {});
    auto b = New(id, 999, {});
    for (int i = 0; i < 50; ++i) {
      Frame fa = NewFrame(full(6, 14)), fb = NewFrame(full(6, 14));
      const Duration t = i * 731ms;
      (*a)->Paint(fa, t, {});
      (*b)->Paint(fb, t, {});
      EXPECT_EQ(fa.LEDs(1), fb.LEDs(1)) << id;
    }
  }
}

}  // namespace
}  // namespace glintry::ambient
