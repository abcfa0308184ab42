// Every scene over thousands of frames on many boards, with the scene clock running normally,
// going back and jumping ahead: levels stay in 0..1, nothing is NaN, only board keys are painted,
// internal lists stay bounded, and the same seed paints the same frames.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <set>

#include "ambient/catalogue.h"
#include "ambient/scene.h"
#include "ambient/scenes.h"
#include "support.h"

namespace glintry::ambient {
namespace {

using namespace std::chrono_literals;

using testing::full;

Board withHoles(int64_t rows, int64_t cols, int every) {
  Board b = full(rows, cols);
  int n = 0;
  for (auto& row : b.Cells) {
    for (auto& led : row) {
      if (++n % every == 0) led = -1;
    }
  }
  return b;
}

struct BoardCase {
  const char* name;
  std::vector<Board> boards;  // played in turn, changing every 300 frames
};

std::vector<BoardCase> boardCases() {
  Board repeated = full(3, 6);
  repeated.Cells[1][2] = repeated.Cells[0][0];
  Board ragged = full(4, 8);
  ragged.Cells[2].resize(3);
  return {
      {"7x14", {full(7, 14)}},
      {"6x23 with holes", {withHoles(6, 23, 7)}},
      {"1x1", {full(1, 1)}},
      {"no rows", {Board{}}},
      {"no columns", {Board{{{}, {}, {}}}}},
      {"no keys", {withHoles(3, 4, 1)}},
      {"repeated LED", {repeated}},
      {"ragged", {ragged}},
      {"narrowing and widening", {full(6, 23), full(6, 5), full(2, 14), full(6, 23), full(1, 3)}},
  };
}

// The scene clock of frame i: 30 frames a second, with a jump back of 5 s at frame 700, a jump of
// a day at frame 1200, and a stretch at four times the speed.
Duration clockAt(int i) {
  constexpr auto kFrame = 33ms;
  Duration t = i * kFrame;
  if (i >= 700) t -= 5s;
  if (i >= 1200) t += std::chrono::hours(24);
  if (i >= 1500) t += (i - 1500) * 3 * kFrame;
  return t;
}

constexpr int kFrames = 2400;

size_t listSizes(Scene& s, const Board& b) {
  if (auto* p = dynamic_cast<detail::rain*>(&s)) return p->drops.size() + p->splashes.size();
  if (auto* p = dynamic_cast<detail::autumn*>(&s)) return p->leaves.size();
  if (auto* p = dynamic_cast<detail::snow*>(&s)) {
    EXPECT_EQ(static_cast<int64_t>(p->pile.size()), b.Cols());
    return p->flakes.size();
  }
  if (auto* p = dynamic_cast<detail::embers*>(&s)) return p->sparks.size();
  if (auto* p = dynamic_cast<detail::starfield*>(&s)) return p->stars.size();
  if (auto* p = dynamic_cast<detail::code*>(&s)) return p->streams.size();
  if (auto* p = dynamic_cast<detail::snake*>(&s)) return p->body.size();
  if (auto* p = dynamic_cast<detail::blocks*>(&s)) return p->full.size() + p->piece.size();
  return 0;
}

std::vector<std::unique_ptr<Scene>> allScenes(uint64_t seed) {
  std::vector<std::unique_ptr<Scene>> out;
  for (const auto& id : IDs()) out.push_back(std::move(*New(id, seed, {})));
  Animation a;
  a.ID = "grid";
  a.Name = "Grid";
  a.Colours = {"#ff0000", "#00ff00", "#0000ff"};
  a.FPS = 20;
  a.Smooth = true;
  a.Bounce = true;
  a.Rows = 3;
  a.Cols = 5;
  a.Frames = {"12.3.\n.1.2.\n33333", ".....\n.....\n.....", "1.1.1\n2.2.2\n3.3.3"};
  out.push_back(std::move(*NewAnimation(a)));
  return out;
}

std::vector<std::string> sceneNames() {
  auto names = IDs();
  names.push_back("painted animation");
  return names;
}

TEST(Invariants, EveryScenePaintsSoundFrames) {
  // A boundary well above what any scene keeps in a steady state.
  constexpr size_t kMaxListed = 200;
  const auto names = sceneNames();
  for (const auto& bc : boardCases()) {
    auto scenes = allScenes(12345);
    auto twins = allScenes(12345);
    for (size_t k = 0; k < scenes.size(); ++k) {
      SCOPED_TRACE(names[k] + " on " + bc.name);
      for (int i = 0; i < kFrames; ++i) {
        const Board& b = bc.boards[static_cast<size_t>(i / 300) % bc.boards.size()];
        const TimeOfDay now{(i / 7) % 24, (i / 3) % 60, i % 61};
        Frame f = NewFrame(b), g = NewFrame(b);
        scenes[k]->Paint(f, clockAt(i), now);
        twins[k]->Paint(g, clockAt(i), now);
        std::set<int64_t> keys;
        for (int64_t r = 0; r < b.Rows(); ++r) {
          for (int64_t c = 0; c < b.Cols(); ++c) {
            const double lvl = f.Level(r, c);
            ASSERT_TRUE(lvl >= 0 && lvl <= 1) << r << "," << c << " frame " << i;
            if (b.has(r, c)) keys.insert(b.Cells[static_cast<size_t>(r)][static_cast<size_t>(c)]);
          }
        }
        const auto leds = f.LEDs(1);
        ASSERT_EQ(leds.size(), keys.size()) << "frame " << i;
        for (const auto& [led, rgb] : leds) {
          ASSERT_TRUE(keys.count(led)) << led;
          for (double v : rgb) ASSERT_TRUE(v >= 0 && v <= 255) << v << " frame " << i;
        }
        ASSERT_EQ(leds, g.LEDs(1)) << "frame " << i;
        ASSERT_LE(listSizes(*scenes[k], b), kMaxListed) << "frame " << i;
      }
    }
  }
}

TEST(Invariants, DifferentSeedsPlayDifferently) {
  const Board b = full(6, 14);
  for (const char* id :
       {"rain", "autumn", "snow", "embers", "starfield", "code", "snake", "pong", "blocks"}) {
    auto a = New(id, 1, {});
    auto c = New(id, 2, {});
    bool differ = false;
    for (int i = 0; i < 300 && !differ; ++i) {
      Frame fa = NewFrame(b), fc = NewFrame(b);
      (*a)->Paint(fa, i * 33ms, {});
      (*c)->Paint(fc, i * 33ms, {});
      differ = fa.LEDs(1) != fc.LEDs(1);
    }
    EXPECT_TRUE(differ) << id;
  }
}

}  // namespace
}  // namespace glintry::ambient
