// Tests of the effects' lengths and brightness over time.
#include "alert/effects.h"

#include <gtest/gtest.h>

#include <string>

namespace glintry::alert {
namespace {

using std::chrono::milliseconds;

// Checks how long an effect runs and how bright a key is at a given moment. End and Done decide
// the length from the rule's Effect, Seconds and Until; Phase folds the elapsed time into the
// effect's cycle, and Factor turns that phase into a brightness from 0 to 1. Sparkle, Chase and
// Ripple are also called directly with a key or a distance, and Scale applies a brightness to a
// colour. Times are passed in, so nothing here waits on a real clock.
settings::Rule withEffect(std::string effect, double seconds = 0, bool until = false) {
  settings::Rule r;
  r.Effect = std::move(effect);
  r.Seconds = seconds;
  r.Until = until;
  return r;
}

TEST(Effects, Ends) {
  struct Case {
    std::string effect;
    double seconds;
    bool until;
    // Empty when the effect runs until something else stops it.
    std::optional<Duration> want;
  };
  // Seconds above zero sets the length, even for an effect without an end of its own. At zero or
  // below, Until removes the end; otherwise the effect keeps its own length. A huge value such as
  // 1e300 is capped at Duration::max() instead of overflowing.
  const Case cases[] = {
      {"flash", 0, false, milliseconds(900)},
      {"pulse", 0, false, milliseconds(3000)},
      {"wave", 0, false, milliseconds(1500)},
      {"fade", 0, false, milliseconds(3000)},
      {"sparkle", 0, false, milliseconds(3000)},
      {"ripple", 0, false, milliseconds(1500)},
      {"hold", 0, false, std::nullopt},
      {"breathe", 0, false, std::nullopt},
      {"chase", 0, false, std::nullopt},
      {"glow", 0, false, std::nullopt},
      {"flash", 5, false, milliseconds(5000)},
      {"flash", 0, true, std::nullopt},
      {"hold", 2.5, false, milliseconds(2500)},
      {"flash", 2, true, milliseconds(2000)},  // Seconds wins over Until
      {"flash", -1, false, milliseconds(900)},
      {"flash", 1e300, false, Duration::max()},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(End(withEffect(c.effect, c.seconds, c.until)), c.want) << c.effect << " " << c.seconds;
  }
  auto flash = withEffect("flash");
  // The end itself counts as done: a 900 ms flash still runs at 899 ms and is over at 900 ms.
  EXPECT_FALSE(Done(flash, milliseconds(899)));
  EXPECT_TRUE(Done(flash, milliseconds(900)));
  EXPECT_FALSE(Done(withEffect("hold"), std::chrono::hours(1000)));
  EXPECT_FALSE(Done(withEffect("flash", 1e300), std::chrono::hours(1000000)));
}

TEST(Effects, FactorsAtGivenTimes) {
  struct Case {
    settings::Rule rule;
    int ms;
    double want;
  };
  // A flash is lit for 150 ms and dark for 150 ms, so 4650 ms = 15 × 300 + 150 falls in a dark
  // half. A fade takes at least 3 s: Seconds of 6 stretches it, Seconds of 1 merely cuts it off
  // early. With Until it repeats every 3 s even when Seconds is 10, so 4500 ms looks like 1500 ms
  // and gives 0.5.
  const Case cases[] = {
      {withEffect("hold"), 0, 1},
      {withEffect("hold"), 123456, 1},
      {withEffect("flash"), 0, 1},
      {withEffect("flash"), 149, 1},
      {withEffect("flash"), 150, 0},
      {withEffect("flash"), 299, 0},
      {withEffect("flash"), 300, 1},
      {withEffect("flash", 5), 4650, 0},
      {withEffect("pulse"), 0, 0},
      {withEffect("pulse"), 250, 0.5},
      {withEffect("pulse"), 500, 1},
      {withEffect("pulse"), 1500, 1},
      {withEffect("breathe"), 0, 0.3},
      {withEffect("breathe"), 2000, 1},
      {withEffect("breathe"), 1000, 0.65},
      {withEffect("breathe"), 4000, 0.3},
      {withEffect("fade"), 0, 1},
      {withEffect("fade"), 1500, 0.5},
      {withEffect("fade", 1), 999, 1 - 0.999 / 3},  // stops at about two thirds
      {withEffect("fade", 6), 3000, 0.5},
      {withEffect("fade", 6), 6000, 0},
      {withEffect("fade", 0, true), 1500, 0.5},
      {withEffect("fade", 0, true), 4500, 0.5},  // a held fade starts again every 3 s
      {withEffect("fade", 0, true), 3000, 1},
      {withEffect("fade", 10, true), 4500, 0.5},
  };
  for (const auto& c : cases) {
    // Factor expects a time already folded by Phase; without that step a held fade would not start
    // again.
    Duration t = Phase(c.rule, milliseconds(c.ms));
    EXPECT_NEAR(Factor(c.rule, t, 0, 0), c.want, 1e-9) << c.rule.Effect << " at " << c.ms << " ms";
  }
}

TEST(Effects, WaveLightsFromTheLeft) {
  auto r = withEffect("wave");
  struct Case {
    int ms;
    double x, want;
  };
  // A key at x lights once x seconds of the 1.5 s cycle have passed: at 0.5 it is dark at 499 ms
  // and lit at 500 ms. 2000 ms is 500 ms into the second cycle, so it is lit again.
  const Case cases[] = {
      {0, 0, 1},      {0, 0.1, 0},  {499, 0.5, 0}, {500, 0.5, 1},
      {999, 1, 0},    {1000, 1, 1}, {1400, 1, 1},  {1500, 0.5, 0},  // the next cycle starts dark again
      {2000, 0.5, 1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Factor(r, Phase(r, milliseconds(c.ms)), 0, c.x), c.want) << c.ms << " " << c.x;
  }
}

TEST(Effects, SparkleHash) {
  // Worked by hand in wrapping 32-bit arithmetic.
  EXPECT_EQ(SparkleHash(0, 0), 0u);
  // Unsigned 32-bit arithmetic, so the multiplication below wraps just as the expected hash must.
  uint32_t h = 2654435761u ^ 40503u;
  h ^= h >> 15;
  h *= 2246822519u;
  h ^= h >> 13;
  EXPECT_EQ(SparkleHash(1, 1), h);
  EXPECT_EQ(SparkleHash(-1, 0), SparkleHash(0xffffffff, 0));
  // The pattern holds for 120 ms and about a third of the keys are at full colour.
  int full = 0;
  for (int led = 0; led < 3000; ++led) {
    // 240 ms and 359 ms both divide by 120 to slot 2, so the key may not change between them. That
    // slot is the second argument of the hash in the last check.
    double f = Sparkle(milliseconds(240), led);
    EXPECT_EQ(f, Sparkle(milliseconds(359), led));
    EXPECT_TRUE(f == 1 || f == 0.12);
    full += f == 1;
  }
  EXPECT_NEAR(full, 1000, 120);
  EXPECT_EQ(Sparkle(milliseconds(240), 5), SparkleHash(5, 2) % 3 == 0 ? 1 : 0.12);
}

TEST(Effects, ChaseOverFourKeys) {
  struct Case {
    int ms;
    double want[4];
  };
  // The head moves one key every 300 ms and laps four keys in 1200 ms. Brightness drops by a third
  // per key behind the head, down to a floor of 0.15. At 150 ms the head is at 0.5, so key 0 is
  // half a key behind (5/6), key 3 is 1.5 behind (1/2), key 2 is 2.5 behind (1/6) and key 1 is on
  // the floor.
  const Case cases[] = {
      {0, {1, 0.15, 1.0 / 3, 2.0 / 3}},
      {300, {2.0 / 3, 1, 0.15, 1.0 / 3}},
      {1200, {1, 0.15, 1.0 / 3, 2.0 / 3}},
      {150, {5.0 / 6, 0.15, 1.0 / 6, 0.5}},  // the head halfway between the first two keys
  };
  for (const auto& c : cases) {
    for (size_t i = 0; i < 4; ++i) {
      EXPECT_NEAR(Chase(milliseconds(c.ms), i, 4), c.want[i], 1e-9) << c.ms << " key " << i;
    }
  }
}

TEST(Effects, Ripple) {
  // At the start only the source is lit; at 0.5 s the ring stands 4 keys out at two thirds.
  EXPECT_EQ(Ripple(Duration::zero(), 0, true), 1);
  EXPECT_EQ(Ripple(Duration::zero(), 1, false), 0);
  EXPECT_NEAR(Ripple(milliseconds(500), 4, false), 2.0 / 3, 1e-9);
  // The source is four keys from the ring by now, yet it stays lit and dims along with it.
  EXPECT_NEAR(Ripple(milliseconds(500), 0, true), 2.0 / 3, 1e-9);
  // Half a key off the ring halves its two thirds to one third; a full key off, as at distance 5,
  // gives nothing.
  EXPECT_NEAR(Ripple(milliseconds(500), 3.5, false), 1.0 / 3, 1e-9);
  EXPECT_EQ(Ripple(milliseconds(500), 2, false), 0);
  EXPECT_EQ(Ripple(milliseconds(500), 5, false), 0);
}

TEST(Effects, Scale) {
  rgb::Colour c{255, 100, 3};
  EXPECT_EQ(Scale(c, 1), c);
  EXPECT_EQ(Scale(c, 0), (rgb::Colour{}));
  // Channels are cut, not rounded: 127.5 becomes 127 and 1.5 becomes 1. Factors below 0 or above 1
  // are limited to that range, so 7 leaves the colour as it was.
  EXPECT_EQ(Scale(c, 0.5), (rgb::Colour{127, 50, 1}));
  EXPECT_EQ(Scale(c, 2.0 / 3), (rgb::Colour{170, 66, 2}));
  EXPECT_EQ(Scale(c, -0.5), (rgb::Colour{}));
  EXPECT_EQ(Scale(c, 7), c);
}

}  // namespace
}  // namespace glintry::alert
