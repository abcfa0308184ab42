// Tests of the bars: colour lists, targets, reserved keys, peak markers, writing only changes.
#include "bars/bars.h"

#include <gtest/gtest.h>

#include <map>

namespace glintry::bars {
namespace {

using namespace std::chrono_literals;

constexpr rgb::Colour kRed{255, 0, 0};
constexpr rgb::Colour kGreen{0, 255, 0};
constexpr rgb::Colour kBlue{0, 0, 255};
constexpr rgb::Colour kWhite{255, 255, 255};
constexpr rgb::Colour kBlack{};

// Makes a test's grid from a drawing of the keys: a number is an LED, a dash is a hole, and
// `height` counts the rows, from the bottom, that the bars may use.
layout::Grid grid(std::string_view text, int height) {
  auto m = layout::Parse("test", text);
  EXPECT_TRUE(m) << m.error().Message();
  auto g = layout::New(*m, height);
  EXPECT_TRUE(g) << g.error().Message();
  return *g;
}

TEST(ParseColours, ListsAndErrors) {
  struct Case {
    std::string_view text;
    std::vector<rgb::Colour> want;
    std::string_view err;
  };
  // The text is cut at commas, and an item is six hex digits in either case with at most one # in
  // front. An empty text counts as one empty item, so it fails just as a trailing comma does. The
  // message quotes the item untrimmed, as in " #12345".
  const Case cases[] = {
      {"#00ff00, ff0000", {kGreen, kRed}, ""},
      {"  #0000FF  ", {kBlue}, ""},
      {"", {}, R"(colour "": want #rrggbb)"},
      {"#00ff00,", {}, R"(colour "": want #rrggbb)"},
      {"#00ff00, #12345", {}, R"(colour " #12345": want #rrggbb)"},
      {"##00ff00", {}, R"(colour "##00ff00": want #rrggbb)"},
      {"red", {}, R"(colour "red": want #rrggbb)"},
  };
  for (const auto& c : cases) {
    auto got = ParseColours(c.text);
    if (c.err.empty()) {
      ASSERT_TRUE(got) << c.text << ": " << got.error().Message();
      EXPECT_EQ(*got, c.want) << c.text;
    } else {
      ASSERT_FALSE(got) << c.text;
      EXPECT_EQ(got.error().Message(), c.err);
    }
  }
}

TEST(Renderer, TargetColoursRowsAndSkipsHolesAndReserve) {
  // Rows from the top; the bars use the bottom two rows.
  auto g = grid("0 1 2\n3 - 5\n6 7 8\n", 2);
  // Colours go from the bottom row up. Column 0 at height 2 gets red on LED 6 and green on 3;
  // column 1 has just a hole and the reserved LED 7, so it adds nothing; column 2 at height 0 gets
  // black on 8 and 5.
  Renderer r(g, nullptr, {kRed, kGreen}, {7});
  auto f = r.Target(std::vector<int>{2, 1, 0});
  Frame want{{6, kRed}, {3, kGreen}, {8, kBlack}, {5, kBlack}};
  EXPECT_EQ(f, want);
  EXPECT_FALSE(f.Contains(7));  // reserved, not even black
  EXPECT_FALSE(f.Contains(0));  // above the bar area
}

TEST(Renderer, FewerHeightsThanColumnsLeavesTheRestOut) {
  auto g = grid("0 1 2\n", 1);
  Renderer r(g, nullptr, {kRed}, {});
  // LEDs 1 and 2 are absent from the frame, not black.
  EXPECT_EQ(r.Target(std::vector<int>{1}), (Frame{{0, kRed}}));
}

TEST(Renderer, PeakMarkersShowOnlyAboveTheBar) {
  auto g = grid("0\n1\n2\n3\n", 4);  // column of LEDs 3 (bottom) .. 0 (top)
  Renderer r(g, nullptr, {kRed, kRed, kRed, kRed}, {});
  r.WithPeaks(kWhite);
  struct Case {
    int height, peak;
    std::map<int64_t, rgb::Colour> want;
  };
  // Row n from the bottom is LED 4 − n. Height 1 with peak 3 gives red on LED 3, a black gap on
  // LED 2 and the marker on LED 1; peak 0 marks no row.
  const Case cases[] = {
      {1, 3, {{3, kRed}, {2, kBlack}, {1, kWhite}, {0, kBlack}}},
      {2, 2, {{3, kRed}, {2, kRed}, {1, kBlack}, {0, kBlack}}},  // peak at the bar's top: covered
      {0, 0, {{3, kBlack}, {2, kBlack}, {1, kBlack}, {0, kBlack}}},
  };
  for (const auto& c : cases) {
    std::vector<int> peaks{c.peak};
    auto f = r.Target(std::vector<int>{c.height}, &peaks);
    std::map<int64_t, rgb::Colour> got(f.begin(), f.end());
    EXPECT_EQ(got, c.want) << c.height << " " << c.peak;
  }
  // Without a marker colour no marker shows.
  Renderer plain(g, nullptr, {kRed, kRed, kRed, kRed}, {});
  std::vector<int> peaks{3};
  EXPECT_EQ(*plain.Target(std::vector<int>{1}, &peaks).Find(1), kBlack);
}

// Stands in for the keyboard: it counts restores and flushes, and can be told to fail on one LED,
// which it then does not record.
class Recorder : public rgb::LEDs, public rgb::Flusher {
 public:
  Status Set(int64_t led, rgb::Colour c) override {
    if (failOn == led) return Fail(Error("broken"));
    sets[led] = c;
    return {};
  }
  Status RestoreAll() override {
    ++restores;
    return {};
  }
  Status Flush() override {
    ++flushes;
    return {};
  }
  std::map<int64_t, rgb::Colour> sets;
  int restores = 0, flushes = 0;
  int64_t failOn = -1;
};

TEST(Renderer, FrameWritesOnlyChanges) {
  auto g = grid("0 1\n2 3\n", 2);
  Recorder out;
  Renderer r(g, &out, {kRed, kGreen}, {});
  auto [n1, st1] = r.Frame(std::vector<int>{1, 2});
  EXPECT_TRUE(st1);
  // The black LED 0 counts as a write too, because the renderer starts with no record of what the
  // LEDs show.
  EXPECT_EQ(n1, 4);
  EXPECT_EQ(out.flushes, 1);
  auto [n2, st2] = r.Frame(std::vector<int>{1, 2});
  EXPECT_EQ(n2, 0);
  EXPECT_EQ(out.flushes, 1);  // nothing written, nothing flushed
  r.Invalidate();
  // With its record dropped, the renderer sends all four LEDs again for unchanged heights.
  EXPECT_EQ(r.Frame(std::vector<int>{1, 2}).first, 4);
  // Column 0 grows by one row, so just LED 0 changes, from black to green.
  EXPECT_EQ(r.Frame(std::vector<int>{2, 2}).first, 1);
  EXPECT_TRUE(r.Clear());
  EXPECT_EQ(out.restores, 1);
  out.failOn = 2;
  // These heights match the last frame drawn, so any write here shows that Clear dropped the
  // record as well as restoring the LEDs.
  auto [n3, st3] = r.Frame(std::vector<int>{2, 2});
  EXPECT_FALSE(st3);
  EXPECT_EQ(n3, 2);  // LEDs 0 and 1 went out before LED 2 failed
  out.failOn = -1;
  EXPECT_EQ(r.Frame(std::vector<int>{2, 2}).first, 2);  // the failed LED was not recorded
}

TEST(Peaks, HoldThenFallNeverBelowTheBar) {
  Peaks p(500ms, 10);
  const Clock::Mono t0{std::chrono::seconds(100)};
  EXPECT_EQ(p.Update(std::vector<int>{5}, t0), std::vector<int>{5});
  EXPECT_EQ(p.Update(std::vector<int>{0}, t0 + 400ms), std::vector<int>{5});
  // The hold has just run out, so the distance fallen is still zero.
  EXPECT_EQ(p.Update(std::vector<int>{0}, t0 + 500ms), std::vector<int>{5});
  EXPECT_EQ(p.Update(std::vector<int>{0}, t0 + 600ms), std::vector<int>{4});  // 5 − 0.1 s × 10
  EXPECT_EQ(p.Update(std::vector<int>{0}, t0 + 700ms), std::vector<int>{3});
  EXPECT_EQ(p.Update(std::vector<int>{2}, t0 + 800ms), std::vector<int>{2});  // never below the bar
  // Falling on from 5 would give 1 by now (5 − 0.4 s × 10), but the bar at 2 holds the peak up.
  EXPECT_EQ(p.Update(std::vector<int>{2}, t0 + 900ms), std::vector<int>{2});
}

TEST(Peaks, ColumnCountChangeStartsOver) {
  Peaks p(1s, 1);
  const Clock::Mono t0{std::chrono::seconds(5)};
  p.Update(std::vector<int>{6, 6}, t0);
  // The old peaks of 6 are still within their one-second hold, yet a third column discards them.
  EXPECT_EQ(p.Update(std::vector<int>{1, 1, 1}, t0 + 10ms), (std::vector<int>{1, 1, 1}));
  EXPECT_EQ(p.Columns(), 3u);
}

TEST(Frame, SortedSetFindEraseMerge) {
  Frame f;
  f.Set(5, kRed);
  f.Set(1, kGreen);
  f.Set(3, kBlue);
  f.Set(5, kWhite);
  ASSERT_EQ(f.size(), 3u);
  EXPECT_EQ(f.begin()->first, 1);
  EXPECT_EQ(*f.Find(5), kWhite);
  EXPECT_EQ(f.Find(2), nullptr);
  EXPECT_TRUE(f.Erase(3));
  EXPECT_FALSE(f.Erase(3));
  // On a shared LED the merged-in colour wins: LED 1 turns from green to red, while 5 keeps its
  // white.
  f.Merge(Frame{{1, kRed}, {9, kRed}});
  EXPECT_EQ(f, (Frame{{1, kRed}, {5, kWhite}, {9, kRed}}));
}

}  // namespace
}  // namespace glintry::bars
