// Tests of the test music: its parts, determinism, silence and the voices' harmonics.
#include "testsignal/signal.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

namespace glintry::testsignal {
namespace {

// Checks the synthesised test music from outside, through the samples a Signal gives. The render
// helper makes a new Signal and fills a buffer from time zero, so index i is compared as time i /
// rate. Some tests look at general properties (part names, repeatability, range, silence); the
// others rebuild the expected waveform with directTone and freq and compare within 1e-6.
TEST(Parts, PartAtTime) {
  struct Case {
    double t;
    std::string_view want;
  };
  const Case cases[] = {{0, "Arpeggio, low to high"},
                        {7.5, "Arpeggio, low to high"},
                        {8.0, "Build-up"},
                        {16.5, "Full mix"},
                        {24.0, "Outro"},
                        {27.0, "Silence"},
                        {29.99, "Silence"},
                        {30.0, "Silence"},
                        {99, "Silence"}};
  for (const auto& c : cases) EXPECT_EQ(PartAt(c.t).Name, c.want) << c.t;
  EXPECT_EQ(Length, std::chrono::seconds(30));
}

std::vector<float> render(double rate, double seconds) {
  Signal s(rate);
  // The count is cut to whole samples: 8000 × 0.3 s gives 2400.
  std::vector<float> out(static_cast<size_t>(rate * seconds));
  s.Fill(out);
  return out;
}

TEST(Signal, SameRateSameSamples) {
  // The noise starts from a fixed state, so two runs agree sample for sample.
  Signal a(8000), b(8000);
  for (int i = 0; i < 8000 * 30; ++i) ASSERT_EQ(a.Sample(), b.Sample()) << i;
}

TEST(Signal, EveryPartSoundsAndTheEndIsSilent) {
  const double rate = 8000;
  auto all = render(rate, 30);
  // Written so that a NaN fails too; std::max below would pass over one.
  for (float v : all) ASSERT_TRUE(v >= -1 && v <= 1);
  for (const Part& p : Parts) {
    const size_t from = static_cast<size_t>(std::chrono::duration<double>(p.Start).count() * rate);
    const size_t to = static_cast<size_t>(std::chrono::duration<double>(p.End).count() * rate);
    double peak = 0;
    for (size_t i = from; i < to; ++i) peak = std::max(peak, std::abs(static_cast<double>(all[i])));
    if (p.Name == "Silence") {
      EXPECT_EQ(peak, 0) << p.Name;
    } else {
      EXPECT_GT(peak, 0.05) << p.Name;
    }
  }
}

// The outro uses no noise: compare it with the voices written out as plain sums of sines.
double directTone(int n, double f, double x, double tilt) {
  // Harmonic h weighs 1 / h^tilt, and dividing by the summed weights keeps the result between -1
  // and 1.
  double num = 0, den = 0;
  for (int h = 1; h <= n; ++h) {
    num += std::sin(2 * std::numbers::pi * f * h * x) / std::pow(h, tilt);
    den += 1 / std::pow(h, tilt);
  }
  return num / den;
}

// Equal temperament with note 69 at 440 Hz: 12 steps down halve it, so 57 is 220 Hz and 45 is 110
// Hz.
double freq(int m) { return 440 * std::pow(2.0, (m - 69) / 12.0); }

TEST(Signal, OutroMatchesTheVoicesWrittenOut) {
  const double rate = 4000;
  auto all = render(rate, 27);
  for (int i = 24 * 4000; i < 27 * 4000; i += 37) {
    const double t = i / rate, u = t - 24;
    double chord = 0;
    for (int m : {57, 60, 64}) chord += directTone(6, freq(m), u, 1.8);
    // A linear 20 ms attack: at u = 0.01 the factor is 0.5, from 0.02 on it stays 1.
    chord *= std::min(u / 0.02, 1.0) * 0.18;
    const double bass = 0.3 * std::exp(-u / 1.5) * directTone(6, freq(45), u, 1.4);
    const double kick =
        0.55 * std::exp(-u / 0.15) * std::sin(2 * std::numbers::pi * u * (50 + 70 * std::exp(-u / 0.03)));
    // The 0.7 s decay covers chord and bass but not the kick, which has its own.
    const double want = std::tanh((1.2 * chord + bass) * std::exp(-u / 0.7) + 0.7 * kick);
    ASSERT_NEAR(all[i], want, 1e-6) << t;
  }
}

TEST(Signal, ArpeggioStartsOnItsFirstNote) {
  // The first 7/19 s hold only note 33 (55 Hz), 0.5 × pluck with a 5 ms attack.
  const double rate = 8000;
  auto all = render(rate, 0.3);
  // The samples end at 0.3 s, before the first note does at 7/19 s, about 0.368 s.
  for (int i = 1; i < 2400; i += 53) {
    const double x = i / rate;
    const double want =
        std::tanh(0.5 * directTone(4, 55, x, 1.5) * std::min(x / 0.005, 1.0) * std::exp(-x / 0.25));
    ASSERT_NEAR(all[i], want, 1e-6) << x;
  }
}

}  // namespace
}  // namespace glintry::testsignal
