// Tests of the ambient layer: making scenes, keeping them across settings that don't change them,
// brightness and speed.
#include "engine/ambient_layer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

namespace glintry::engine::detail {
namespace {

using namespace std::chrono_literals;

constexpr rgb::Colour kRed{255, 0, 0};
constexpr rgb::Colour kBlue{0, 0, 255};
const Clock::Mono t0 = Clock::Mono{} + 1000s;
const Clock::Wall wall0 = Clock::Wall{} + std::chrono::seconds(1797550200);

layout::Grid board() {
  auto m = layout::FromCells("board", {{0, 1, 2}, {3, -1, 4}});
  return {*m, m->Rows()};
}

// Two frames a second: all red, then all blue.
ambient::Animation flipBook() {
  ambient::Animation a;
  a.ID = "flip";
  a.Name = "Flip";
  a.Colours = {"#ff0000", "#0000ff"};
  a.FPS = 2;
  a.Rows = 1;
  a.Cols = 1;
  a.Frames = {"1", "2"};
  return a;
}

settings::Ambient painted() {
  settings::Ambient s;
  s.Scene = "mine:flip";
  s.Brightness = 100;
  s.Speed = 100;
  s.Mine = {flipBook()};
  return s;
}

std::map<int64_t, rgb::Colour> frameAt(AmbientLayer& l, Clock::Mono now, bool* shown = nullptr) {
  bars::Frame f;
  bool s = l.Frame(now, wall0 + (now - t0), f);
  if (shown) *shown = s;
  return {f.begin(), f.end()};
}

TEST(Ambient, BoardOfTheWholeGrid) {
  auto m = layout::FromCells("board", {{0, 1}, {-1, 2}, {3, 4}});
  layout::Grid g{*m, 3};
  EXPECT_EQ(BoardOf(g).Cells, (std::vector<std::vector<int64_t>>{{0, 1}, {-1, 2}, {3, 4}}));
  g.Height = 2;
  EXPECT_EQ(BoardOf(g).Cells, (std::vector<std::vector<int64_t>>{{-1, 2}, {3, 4}}));
}

TEST(Ambient, PaintedSceneOnEveryKey) {
  AmbientLayer l;
  l.Place(board());
  l.Set(painted());
  bool shown = false;
  auto f = frameAt(l, t0, &shown);
  EXPECT_TRUE(shown);
  EXPECT_EQ(f, (std::map<int64_t, rgb::Colour>{{0, kRed}, {1, kRed}, {2, kRed}, {3, kRed}, {4, kRed}}));
  EXPECT_EQ(frameAt(l, t0 + 600ms)[4], kBlue);
}

TEST(Ambient, BrightnessAndSpeedKeepTheScene) {
  AmbientLayer l;
  l.Place(board());
  auto s = painted();
  l.Set(s);
  frameAt(l, t0);
  s.Brightness = 50;
  s.Speed = 200;
  s.WhenQuiet = true;
  s.Item = "x";
  l.Set(s);
  // Not restarted: at twice the speed, 0.3 s after the start is the second frame, at half brightness.
  EXPECT_EQ(frameAt(l, t0 + 300ms)[0], (rgb::Colour{0, 0, 128}));
  // A speed of 0 plays at 1 %, not frozen: 50 s of wall time are half a second of the scene.
  s.Speed = 0;
  s.Brightness = 100;
  l.Set(s);
  EXPECT_EQ(frameAt(l, t0 + 49s)[0], kRed);
  EXPECT_EQ(frameAt(l, t0 + 51s)[0], kBlue);
}

TEST(Ambient, ChangingThePaintedSceneRestartsIt) {
  AmbientLayer l;
  l.Place(board());
  auto s = painted();
  l.Set(s);
  frameAt(l, t0);
  EXPECT_EQ(frameAt(l, t0 + 600ms)[0], kBlue);
  s.Mine[0].Colours = {"#00ff00", "#0000ff"};
  l.Set(s);
  EXPECT_EQ(frameAt(l, t0 + 600ms)[0], (rgb::Colour{0, 255, 0}));  // from its first frame again
  EXPECT_EQ(frameAt(l, t0 + 1100ms)[0], kBlue);
}

TEST(Ambient, BuiltInScenes) {
  AmbientLayer l;
  l.Place(board());
  settings::Ambient s;
  s.Scene = "zen";
  s.Brightness = 100;
  s.Speed = 100;
  s.Colours = {"#ff0000", "not a colour"};
  l.Set(s);
  bool shown = false;
  auto full = frameAt(l, t0 + 5s, &shown);
  ASSERT_TRUE(shown);
  EXPECT_EQ(full.size(), 5u);
  s.Brightness = 50;
  l.Set(s);
  auto half = frameAt(l, t0 + 5s);
  for (const auto& [led, c] : full) {
    EXPECT_LE(std::abs(2 * half[led].R - c.R), 1) << led;
    EXPECT_LE(std::abs(2 * half[led].G - c.G), 1) << led;
    EXPECT_LE(std::abs(2 * half[led].B - c.B), 1) << led;
  }
  EXPECT_EQ(l.Source(), "ambient zen #ff0000,not a colour");
}

TEST(Ambient, ASceneThatCannotBeMadeShowsNothingAndIsTriedAgain) {
  AmbientLayer l;
  l.Place(board());
  auto s = painted();
  l.Set(s);
  frameAt(l, t0);
  s.Scene = "no-such-scene";
  l.Set(s);
  bool shown = true;
  EXPECT_TRUE(frameAt(l, t0 + 1s, &shown).empty());
  EXPECT_FALSE(shown);
  s.Scene = "mine:flip";
  s.Mine[0].FPS = 0;  // fails its check
  l.Set(s);
  EXPECT_TRUE(frameAt(l, t0 + 2s, &shown).empty());
  EXPECT_FALSE(shown);
  s.Mine[0].FPS = 2;
  l.Set(s);
  // The same scene as before the failures: it kept playing from its old start.
  EXPECT_EQ(frameAt(l, t0 + 2600ms, &shown)[0], kBlue);
  EXPECT_TRUE(shown);
}

}  // namespace
}  // namespace glintry::engine::detail
