// Painted animations played as scenes: sampling onto the board, timing, smoothing and bouncing.
#include <gtest/gtest.h>

#include <chrono>

#include "ambient/scene.h"
#include "support.h"

namespace glintry::ambient {
namespace {

using namespace std::chrono_literals;

using testing::full;

Animation record() {
  Animation a;
  a.ID = "test";
  a.Name = "Test";
  a.Colours = {"#ff0000", "#00ff00", "#0000ff", "#ffffff"};
  a.FPS = 2;
  a.Rows = 1;
  a.Cols = 1;
  a.Frames = {"1", "2", "3", "4"};
  return a;
}

std::unique_ptr<Scene> play(const Animation& a) {
  auto s = NewAnimation(a);
  EXPECT_TRUE(s) << (s ? "" : s.error().Message());
  return s ? std::move(*s) : nullptr;
}

// The palette index shown on a 1 × 1 board at `t` (by its colour), or -1 when unlit.
int shown(Scene& s, Duration t) {
  Frame f = NewFrame(full(1, 1));
  s.Paint(f, t, {});
  if (f.Level(0, 0) == 0) return -1;
  const RGB c = f.Colour(0, 0);
  const RGB pal[] = {Hex("#ff0000"), Hex("#00ff00"), Hex("#0000ff"), Hex("#ffffff")};
  for (int i = 0; i < 4; ++i) {
    if (c == pal[i]) return i;
  }
  return -2;
}

TEST(Player, RefusesInvalidRecords) {
  Animation a = record();
  a.FPS = 0;
  auto s = NewAnimation(a);
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().Message(), "Test: 1 to 20 frames a second");
}

TEST(Player, StretchesTheGridByNearestLowerSampling) {
  Animation a = record();
  a.Rows = 2;
  a.Cols = 2;
  a.Frames = {"12\n34"};
  auto s = play(a);
  Frame f = NewFrame(full(4, 6));
  s->Paint(f, 0s, {});
  EXPECT_EQ(f.Colour(3, 5), Hex("#ffffff"));  // row 3 reads grid row 1, column 5 grid column 1
  EXPECT_EQ(f.Colour(3, 2), Hex("#0000ff"));  // column 2 reads grid column 0
  EXPECT_EQ(f.Colour(1, 3), Hex("#00ff00"));
  EXPECT_EQ(f.Colour(0, 0), Hex("#ff0000"));
  // A grid larger than the board is shrunk the same way.
  Frame small = NewFrame(full(1, 1));
  s->Paint(small, 0s, {});
  EXPECT_EQ(small.Colour(0, 0), Hex("#ff0000"));
  Frame none = NewFrame(Board{});
  s->Paint(none, 0s, {});
}

TEST(Player, PositionWithoutSmoothing) {
  auto s = play(record());
  // fps 2, elapsed 1.25 s: position 2.5, order position 2 whatever the fraction.
  EXPECT_EQ(shown(*s, 1250ms), 2);
  EXPECT_EQ(shown(*s, 1000ms), 2);
  EXPECT_EQ(shown(*s, 1999ms), 3);
  EXPECT_EQ(shown(*s, 2000ms), 0);  // round again
  EXPECT_EQ(shown(*s, 0ms), 0);
}

TEST(Player, UnlitCellsStayUntouched) {
  Animation a = record();
  a.Frames = {".", "1"};
  auto s = play(a);
  Frame f = NewFrame(full(1, 1));
  f.Light(0, 0, {9, 9, 9}, 0.3);
  s->Paint(f, 0s, {});
  EXPECT_EQ(f.Level(0, 0), 0.3);
  EXPECT_EQ(shown(*s, 600ms), 0);
}

TEST(Player, BounceOrder) {
  Animation a = record();
  a.Bounce = true;
  a.Frames = {"1", "2", "3"};
  auto s = play(a);
  std::vector<int> seen;
  for (int i = 0; i < 8; ++i) seen.push_back(shown(*s, i * 500ms));
  EXPECT_EQ(seen, (std::vector<int>{0, 1, 2, 1, 0, 1, 2, 1}));
  a.Frames = {"1", "2", "3", "4"};
  auto four = play(a);
  seen.clear();
  for (int i = 0; i < 7; ++i) seen.push_back(shown(*four, i * 500ms));
  EXPECT_EQ(seen, (std::vector<int>{0, 1, 2, 3, 2, 1, 0}));
  a.Frames = {"1", "2"};
  auto two = play(a);
  seen.clear();
  for (int i = 0; i < 4; ++i) seen.push_back(shown(*two, i * 500ms));
  EXPECT_EQ(seen, (std::vector<int>{0, 1, 0, 1}));
}

TEST(Player, SmoothingFades) {
  Animation a = record();
  a.Smooth = true;
  a.FPS = 1;
  a.Frames = {"1", ".", "2", "3", "3"};
  auto s = play(a);
  auto at = [&](Duration t) {
    Frame f = NewFrame(full(1, 1));
    s->Paint(f, t, {});
    return std::pair{f.Colour(0, 0), f.Level(0, 0)};
  };
  // Lit into unlit at 0.25: A's colour fading out.
  EXPECT_EQ(at(250ms), (std::pair{Hex("#ff0000"), 0.75}));
  // Unlit into lit at 0.25 (frame 1 to 2): B's colour fading in.
  EXPECT_EQ(at(1250ms), (std::pair{Hex("#00ff00"), 0.25}));
  // Both lit: a mix of the colours at level 1.
  EXPECT_EQ(at(2250ms), (std::pair{RGB{0, 255 * 0.75, 255 * 0.25}, 1.0}));
  // The same colour: no fade.
  EXPECT_EQ(at(3500ms), (std::pair{Hex("#0000ff"), 1.0}));
  // The last frame fades into the first.
  EXPECT_EQ(at(4500ms), (std::pair{RGB{127.5, 0, 127.5}, 1.0}));
}

TEST(Player, AnyTimeIndexesInsideTheOrder) {
  Animation a = record();
  a.FPS = 20;
  a.Bounce = true;
  a.Smooth = true;
  auto s = play(a);
  for (Duration d : {Duration(-1ns), Duration(-1s), Duration(-123456789ms), Duration::min(), Duration::max(),
                     Duration::max() / 3}) {
    Frame f = NewFrame(full(3, 3));
    s->Paint(f, d, {});
    for (const auto& [led, rgb] : f.LEDs(1)) {
      for (double v : rgb) {
        EXPECT_GE(v, 0);
        EXPECT_LE(v, 255);
      }
    }
  }
}

}  // namespace
}  // namespace glintry::ambient
