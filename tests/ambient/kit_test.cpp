// The scenes' shared helpers: the PCG-DXSM generator, draws, palettes, the ticker and noise.
#include "ambient/kit.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>

namespace glintry::ambient::detail {
namespace {

using namespace std::chrono_literals;

TEST(PCG, MatchesThePublishedSequence) {
  PCG p(1, 2);
  EXPECT_EQ(p.Uint64(), 0xc4f5a58656eef510u);
  EXPECT_EQ(p.Uint64(), 0x9dcec3ad077dec6cu);
  EXPECT_EQ(p.Uint64(), 0xc8d04605312f8088u);
}

TEST(Rand, SeedsBothWordsAndRepeats) {
  // The seed fills the high word and, mixed with the golden-ratio constant, the low word.
  PCG direct(42, 42 ^ 0x9e3779b97f4a7c15);
  Rand a(42), b(42), c(43);
  for (int i = 0; i < 100; ++i) {
    const uint64_t v = a.Uint64();
    EXPECT_EQ(v, direct.Uint64());
    EXPECT_EQ(v, b.Uint64());
  }
  EXPECT_NE(Rand(42).Uint64(), c.Uint64());
}

TEST(Rand, DrawTakesTheLow53Bits) {
  PCG p(7, 7 ^ kGoldenGamma);
  Rand r(7);
  for (int i = 0; i < 1000; ++i) {
    const double want = static_cast<double>(p.Uint64() & ((uint64_t{1} << 53) - 1)) / 9007199254740992.0;
    const double got = r.draw();
    EXPECT_EQ(got, want);
    EXPECT_GE(got, 0.0);
    EXPECT_LT(got, 1.0);
  }
}

TEST(Rand, PickStaysInRangeAndCoversIt) {
  Rand r(99);
  for (int64_t n : std::initializer_list<int64_t>{1, 2, 3, 6, 7, 10, 1000, int64_t{1} << 40,
                                                  std::numeric_limits<int64_t>::max()}) {
    for (int i = 0; i < 2000; ++i) {
      const int64_t v = r.pick(n);
      ASSERT_GE(v, 0) << n;
      ASSERT_LT(v, n) << n;
    }
  }
  // Every value of a small range turns up, in roughly equal shares.
  int counts[7] = {};
  for (int i = 0; i < 70000; ++i) counts[r.pick(7)]++;
  for (int c : counts) {
    EXPECT_GT(c, 9000);
    EXPECT_LT(c, 11000);
  }
  EXPECT_EQ(r.pick(0), 0);
}

TEST(Rand, PickTakesTheHighWordOfTheProduct) {
  // Powers of two mask one draw (1 included); other ranges take the high 64 bits of draw × n.
  Rand a(3), b(3);
  EXPECT_EQ(a.pick(1), 0);
  b.Uint64();
  EXPECT_EQ(a.pick(8), static_cast<int64_t>(b.Uint64() & 7));
  const uint64_t v = b.Uint64();
  EXPECT_EQ(a.pick(6), static_cast<int64_t>((static_cast<unsigned __int128>(v) * 6) >> 64));
  EXPECT_EQ(a.Uint64(), b.Uint64());
}

TEST(Palette, WrapsAndDefaultsToWhite) {
  palette p{{{1, 1, 1}, {2, 2, 2}, {3, 3, 3}, {4, 4, 4}}};
  EXPECT_EQ(p.at(5), (RGB{2, 2, 2}));
  EXPECT_EQ(p.at(3), (RGB{4, 4, 4}));
  EXPECT_EQ(p.at(-1), (RGB{4, 4, 4}));
  EXPECT_EQ(palette{}.at(0), (RGB{255, 255, 255}));
}

TEST(Ticker, LimitsLongAndBackwardSteps) {
  const struct {
    Duration t;
    double want;
  } steps[] = {
      {0ms, 0},         // the first step measures from the scene's start
      {100ms, 0.1},     // exactly 100 ms counts
      {201ms, 0.016},   // 101 ms is too long
      {217ms, 0.016},   // an ordinary step
      {5217ms, 0.016},  // a jump forward
      {217ms, 0.016},   // back by 5 s
      {233ms, 0.016},
      {Duration(std::numeric_limits<int64_t>::min()), 0.016},
      {Duration(std::numeric_limits<int64_t>::max()), 0.016},
  };
  ticker t;
  for (const auto& s : steps) EXPECT_DOUBLE_EQ(t.step(s.t), s.want) << s.t.count();
}

TEST(Helpers, ClampMixNoiseSeconds) {
  EXPECT_EQ(clamp(1.7), 1);
  EXPECT_EQ(clamp(-0.2), 0);
  EXPECT_EQ(clamp(0.4), 0.4);
  EXPECT_EQ(clamp(std::nan("")), 0);
  EXPECT_EQ(mix({0, 100, 200}, {100, 100, 0}, 0.25), (RGB{25, 100, 150}));
  EXPECT_EQ(mix({0, 0, 0}, {100, 100, 100}, 3), (RGB{100, 100, 100}));
  EXPECT_EQ(mix({0, 0, 0}, {100, 100, 100}, std::nan("")), (RGB{0, 0, 0}));
  for (double n : {0.0, 1.0, -3.5, 1e6, 123456.789, 1e12}) {
    const double v = noise(n);
    EXPECT_GE(v, 0) << n;
    EXPECT_LT(v, 1) << n;
    EXPECT_EQ(v, noise(n));
  }
  const double x = std::sin(2 * 12.9898) * 43758.5453;
  EXPECT_EQ(noise(2), x - std::floor(x));
  EXPECT_EQ(seconds(1500ms), 1.5);
  EXPECT_EQ(seconds(-1500ms), -1.5);
  EXPECT_EQ(truncCell(-0.5), 0);
  EXPECT_EQ(floorCell(-0.5), -1);
  EXPECT_EQ(roundCell(2.5), 3);
  EXPECT_EQ(roundCell(-2.5), -3);
  EXPECT_LT(roundCell(std::nan("")), -1000000);
  EXPECT_LT(roundCell(1e300), -1000000);
}

TEST(Chance, AveragesOneEventPerPeriod) {
  Rand r(5);
  EXPECT_FALSE(chance(r, 0, 0.26));
  int events = 0;
  for (int i = 0; i < 60000; ++i) events += chance(r, 0.016, 0.32);  // 960 s, one per 0.32 s
  EXPECT_GT(events, 2800);
  EXPECT_LT(events, 3200);
}

}  // namespace
}  // namespace glintry::ambient::detail
