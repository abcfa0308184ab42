// The clocks: rows, ring, spelled and binary, and their edge keys and digit keys.
#include <gtest/gtest.h>

#include <chrono>

#include "ambient/scene.h"
#include "support.h"

namespace glintry::ambient {
namespace {

using namespace std::chrono_literals;

using testing::full;

// Paints the clock scenes at fixed times of day and checks the level and colour of single keys.
// The helper makes a scene by its identifier with a fixed seed and default colours, paints one
// frame on the given board and returns it, so no state passes from one check to the next. Ring and
// Digits, which choose the keys for two of the clocks, are also tested directly. Several cases use
// boards too small for a clock, or times outside a normal day.
Frame paint(std::string_view id, const Board& b, TimeOfDay now, Duration elapsed = 0s) {
  auto s = New(id, 1, {});
  EXPECT_TRUE(s);
  Frame f = NewFrame(b);
  (*s)->Paint(f, elapsed, now);
  return f;
}

// The levels of one row.
std::vector<double> row(const Frame& f, int64_t r) {
  std::vector<double> out;
  for (int64_t c = 0; c < f.board().Cols(); ++c) out.push_back(f.Level(r, c));
  return out;
}

TEST(RowsClock, Midnight) {
  // Hour 0 is shown as 12, so the whole top row is lit.
  const Frame f = paint("rows-clock", full(4, 14), {0, 0, 0});
  EXPECT_EQ(row(f, 0), std::vector<double>(14, 0.9));
  std::vector<double> minutes(14, 0);
  // No minutes have passed, so the key being filled is the first one, at its lowest level of 0.15.
  minutes[0] = 0.15;
  EXPECT_EQ(row(f, 1), minutes);
  std::vector<double> secs(14, 0);
  secs[0] = 0.7;
  EXPECT_EQ(row(f, 2), secs);
  EXPECT_EQ(row(f, 3), std::vector<double>(14, 0));  // no background
  EXPECT_EQ(f.Colour(0, 3), Hex("#ffb000"));
}

TEST(RowsClock, HalfPastThree) {
  const Frame f = paint("rows-clock", full(3, 14), {15, 30, 0});
  std::vector<double> hours(14, 0);
  // 15 o'clock is 3 on a twelve-hour face: 3 / 12 × 14 = 3.5, rounded to 4 keys.
  for (int c = 0; c < 4; ++c) hours[c] = 0.9;
  EXPECT_EQ(row(f, 0), hours);
  std::vector<double> minutes(14, 0);
  // Half an hour fills 7 of 14 keys; the next one is under way at 0.15.
  for (int c = 0; c < 7; ++c) minutes[c] = 0.85;
  minutes[7] = 0.15;
  EXPECT_EQ(row(f, 1), minutes);
  EXPECT_EQ(f.Level(2, 0), 0.7);
}

TEST(RowsClock, FractionalMinuteKeyAndSeconds) {
  // 10:45:30 on 12 columns: steps = 45.5 / 60 × 12 = 9.1; seconds at column 12 × 30 / 60 = 6.
  const Frame f = paint("rows-clock", full(3, 12), {10, 45, 30});
  EXPECT_EQ(f.Level(0, 9), 0.9);  // round(10 / 12 × 12) = 10 keys
  EXPECT_EQ(f.Level(0, 10), 0);
  EXPECT_EQ(f.Level(1, 8), 0.85);
  // Nine keys are full, and the tenth has a tenth of the way from 0.15 to 0.85, so 0.22.
  EXPECT_NEAR(f.Level(1, 9), 0.15 + 0.7 * 0.1, 1e-9);
  EXPECT_EQ(f.Level(2, 6), 0.7);
}

TEST(RowsClock, FewRowsAndLeapSecond) {
  // With one row just the hours are drawn: 6 / 12 × 10 = 5 keys. The minutes, and a second of 60,
  // must not reach for rows that don't exist.
  const Frame f = paint("rows-clock", full(1, 10), {6, 59, 60});
  EXPECT_EQ(row(f, 0), std::vector<double>({0.9, 0.9, 0.9, 0.9, 0.9, 0, 0, 0, 0, 0}));
}

TEST(Ring, PicksTwelveKeysRoundTheEdge) {
  const auto ring = Ring(full(4, 14));
  // The walk: row 0 columns 7..13, column 13 rows 1..3, row 3 columns 12..0, column 0 rows 2..0,
  // row 0 columns 1..6: 32 cells, of which positions i × 32 / 12 form the face.
  std::vector<std::pair<int64_t, int64_t>> walk;
  // The walk begins in the middle of the top row, at column 14 / 2 = 7, which puts twelve o'clock
  // on top.
  for (int64_t c = 7; c <= 13; ++c) walk.emplace_back(0, c);
  for (int64_t r = 1; r <= 3; ++r) walk.emplace_back(r, 13);
  for (int64_t c = 12; c >= 0; --c) walk.emplace_back(3, c);
  for (int64_t r = 2; r >= 0; --r) walk.emplace_back(r, 0);
  for (int64_t c = 1; c <= 6; ++c) walk.emplace_back(0, c);
  ASSERT_EQ(walk.size(), 32u);
  std::vector<std::pair<int64_t, int64_t>> want;
  // i × 32 / 12 in whole numbers: i = 5 gives 160 / 12 = 13.
  for (int i : {0, 2, 5, 8, 10, 13, 16, 18, 21, 24, 26, 29}) want.push_back(walk[i]);
  EXPECT_EQ(ring, want);
}

TEST(Ring, SmallEdgesAndRepeats) {
  // One row: the walk passes row 0 twice, each key is listed once.
  EXPECT_EQ(Ring(full(1, 5)).size(), 5u);
  EXPECT_EQ(Ring(full(1, 12)).size(), 12u);
  // The middle key is not on the edge, and with fewer than twelve edge keys the ring holds just
  // those there are.
  EXPECT_EQ(Ring(full(3, 3)).size(), 8u);
  EXPECT_TRUE(Ring(Board{}).empty());
  EXPECT_TRUE(Ring(Board{{{}, {}}}).empty());
  // Cells without keys are skipped; the face starts at the first key of the walk.
  Board holes = full(4, 14);
  // -1 marks a cell without a key.
  holes.Cells[0][7] = -1;
  EXPECT_EQ(Ring(holes).front(), (std::pair<int64_t, int64_t>{0, 8}));
}

TEST(RingClock, NeedsTwelveKeys) {
  // Eleven keys can't hold twelve hours, so the clock stays dark; with twelve, the faint face
  // alone lights them all.
  const Frame small = paint("ring-clock", full(1, 11), {3, 15, 0});
  const std::vector<double> dark = row(small, 0);
  EXPECT_TRUE(std::all_of(dark.begin(), dark.end(), [](double v) { return v == 0; }));
  const Frame twelve = paint("ring-clock", full(1, 12), {3, 15, 0});
  int lit = 0;
  for (double v : row(twelve, 0)) lit += v > 0;
  EXPECT_EQ(lit, 12);
}

TEST(RingClock, HourLiesOnTop) {
  const Board b = full(4, 14);
  const auto ring = Ring(b);
  // At noon the hour, minute and second all fall on the first key, and the hour's level and colour
  // win.
  const Frame noon = paint("ring-clock", b, {12, 0, 0});
  EXPECT_EQ(noon.Level(ring[0].first, ring[0].second), 0.95);
  EXPECT_EQ(noon.Colour(ring[0].first, ring[0].second), Hex("#ffb000"));
  EXPECT_EQ(noon.Level(ring[1].first, ring[1].second), 0.15);
  // Hour 15 is key 3, minute 40 / 5 is key 8 and second 27 / 5 is key 5.
  const Frame f = paint("ring-clock", b, {15, 40, 27});
  EXPECT_EQ(f.Level(ring[3].first, ring[3].second), 0.95);
  EXPECT_EQ(f.Level(ring[8].first, ring[8].second), 0.9);
  EXPECT_EQ(f.Level(ring[5].first, ring[5].second), 0.35);
  EXPECT_EQ(f.Colour(ring[5].first, ring[5].second), Hex("#f4f6f4"));
}

TEST(RingClock, LeapSecondStaysOnTheFace) {
  const Board b = full(4, 14);
  const auto ring = Ring(b);
  // Second 60 would give key 12, one past the face, so it is held on key 11.
  const Frame f = paint("ring-clock", b, {1, 20, 60});
  EXPECT_EQ(f.Level(ring[11].first, ring[11].second), 0.35);
  // Values outside the day are limited too.
  paint("ring-clock", b, {99, -4, 1000});
}

TEST(Digits, Layouts) {
  // The digits run 1 to 9 and then 0, beginning at column 1. Fourteen columns leave a gap of two
  // keys between the hands; 11 or 13 columns have none, and 10 are too few.
  EXPECT_EQ(Digits(full(1, 14)), (std::vector<int64_t>{1, 2, 3, 4, 5, 8, 9, 10, 11, 12}));
  EXPECT_EQ(Digits(full(1, 13)), (std::vector<int64_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
  EXPECT_EQ(Digits(full(1, 11)), (std::vector<int64_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
  EXPECT_TRUE(Digits(full(1, 10)).empty());
  EXPECT_TRUE(Digits(Board{}).empty());
}

TEST(SpelledClock, SpellsHoursThenMinutesOneKeyAtATime) {
  const Board b = full(2, 13);
  // Spelled as 0, 9, pause, 4, 1 and two pauses: seven phases, so the round starts again at 7 ×
  // 650 = 4550 ms.
  const TimeOfDay now{9, 41, 0};
  // Phases of 650 ms: 0 (col 10), 9 (col 9), pause, 4 (col 4), 1 (col 1), pause, pause.
  const struct {
    Duration at;
    int64_t column;  // -1: nothing lit
    std::string_view colour;
  } phases[] = {{0ms, 10, "#ffb000"},   {650ms, 9, "#ffb000"}, {1300ms, -1, ""}, {1950ms, 4, "#00e5ff"},
                {2600ms, 1, "#00e5ff"}, {3250ms, -1, ""},      {3900ms, -1, ""}, {4550ms, 10, "#ffb000"}};
  for (const auto& p : phases) {
    const Frame f = paint("spelled-clock", b, now, p.at);
    int lit = 0;
    for (double v : row(f, 0)) lit += v > 0;
    EXPECT_EQ(row(f, 1), std::vector<double>(13, 0));
    if (p.column < 0) {
      EXPECT_EQ(lit, 0) << p.at.count();
      // A pause has no column to look up, so the checks below would not apply.
      continue;
    }
    EXPECT_EQ(lit, 1) << p.at.count();
    EXPECT_EQ(f.Level(0, p.column), 1) << p.at.count();
    EXPECT_EQ(f.Colour(0, p.column), Hex(p.colour));
  }
  // The key fades to half during its phase.
  const Frame late = paint("spelled-clock", b, now, 650ms + 325ms);
  // A key falls from 1 to 0.5 over its phase, and halfway through it stands at 0.75.
  EXPECT_DOUBLE_EQ(late.Level(0, 9), 0.75);
}

TEST(SpelledClock, NarrowBoardsAndBackwardTime) {
  const Frame f = paint("spelled-clock", full(2, 10), {12, 34, 0});
  // Ten columns have no digit keys, so nothing is lit, but the frame still has its 20 LEDs.
  EXPECT_TRUE(f.LEDs(1).size() == 20 && row(f, 0) == std::vector<double>(10, 0));
  // A negative scene time still picks a phase of the round.
  for (Duration d : {Duration(-1ms), Duration(-650ms), Duration(-4551ms), Duration::min(), Duration::max()}) {
    // The result is not looked at: the ends of the Duration range just have to be painted without
    // failing.
    paint("spelled-clock", full(1, 14), {23, 59, 0}, d);
  }
}

TEST(BinaryClock, BitsLeftOfTheMiddle) {
  const Frame f = paint("binary-clock", full(3, 14), {13, 5, 42});
  // Column 6 is bit 0, column 1 bit 5.
  auto bits = [&](int64_t r) {
    std::vector<double> out;
    // Reads from column 6 leftwards, so the lowest bit comes first in the list.
    for (int64_t b = 0; b < 6; ++b) out.push_back(f.Level(r, 6 - b));
    return out;
  };
  // 13 = 8 + 4 + 1 sets bits 0, 2 and 3; 5 = 4 + 1 sets bits 0 and 2; 42 = 32 + 8 + 2 sets bits 1,
  // 3 and 5. Unset bits glow at 0.06, so the width of the number stays visible.
  EXPECT_EQ(bits(0), (std::vector<double>{0.9, 0.06, 0.9, 0.9, 0.06, 0.06}));
  EXPECT_EQ(bits(1), (std::vector<double>{0.9, 0.06, 0.9, 0.06, 0.06, 0.06}));
  EXPECT_EQ(bits(2), (std::vector<double>{0.06, 0.9, 0.06, 0.9, 0.06, 0.9}));
  // Columns 0 and 7 lie just outside the six bits and stay fully dark.
  EXPECT_EQ(f.Level(0, 0), 0);
  EXPECT_EQ(f.Level(0, 7), 0);
  EXPECT_EQ(f.Colour(1, 6), Hex("#00e5ff"));
  // On 8 columns only the low four bits fit.
  const Frame narrow = paint("binary-clock", full(3, 8), {13, 5, 42});
  // The middle of 8 columns is 4, so bit 0 moves to column 3 and bit 3 to column 0.
  EXPECT_EQ(narrow.Level(0, 3), 0.9);
  EXPECT_EQ(narrow.Level(0, 0), 0.9);  // bit 3 of 13
}

}  // namespace
}  // namespace glintry::ambient
