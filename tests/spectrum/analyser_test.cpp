// Tests of the spectrum analyser: band layout, ring, decay, sensitivity and the FFT itself.
#include "spectrum/analyser.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <limits>
#include <numbers>
#include <vector>

namespace glintry::spectrum {
namespace {

// Drives the analyser with synthetic signals and compares its band edges, weights, ring, levels,
// heights and sensitivity with values worked out by hand. Samples enter through Push, which
// updates a ring of the newest kSize samples; Frame then analyses the ring, updates levels and
// sensitivity, and returns one height per band. Levels and sensitivity carry over between frames,
// so the order of Push and Frame calls matters, and most tests start from a new analyser.
constexpr double kPi = std::numbers::pi;

std::vector<float> sine(double freq, double amp, int rate, int n) {
  std::vector<float> out(n);
  for (int i = 0; i < n; ++i) out[i] = static_cast<float>(amp * std::sin(2 * kPi * freq * i / rate));
  return out;
}

TEST(Analyser, BandEdgesAndWeights) {
  struct Case {
    int rate, bands;
    double low, high;
    std::vector<int> edges;
  };
  // A bin is 48000 / 2048 = 23.4375 Hz wide and edges round up. Four bands from 50 to 12800 Hz
  // step by a factor of 4: 50 Hz is 2.13, so bin 3; 200 Hz is 8.53, so 9; 800 Hz is 34.13, so 35.
  const Case cases[] = {
      {48000, 4, 50, 12800, {3, 9, 35, 137, 547}},
      {48000, 1, 50, 100, {3, 5}},
      // High above half the rate is treated as half the rate (24000 Hz, bin 1024).
      {48000, 1, 24000, 96000, {1024, 1025}},
  };
  for (const auto& c : cases) {
    Analyser a(c.rate, c.bands, {c.low, c.high, 0.8});
    EXPECT_EQ(a.Edges(), c.edges) << c.rate << " " << c.bands;
  }
  Analyser a(48000, 4, {50, 12800, 0.8});
  // These match the square root of the band's centre frequency over 50 Hz. Band 0 spans bins 3 to
  // 9, so its centre is bin 6 or 140.625 Hz, and sqrt(2.8125) = 1.677.
  const double weights[] = {1.677, 3.211, 6.349, 12.661};
  for (int b = 0; b < 4; ++b) EXPECT_NEAR(a.Weights()[b], weights[b], 0.0005) << b;
}

TEST(Analyser, LowBandsTakeConsecutiveBins) {
  Analyser a(48000, 40, {20, 20000, 0.8});
  const auto& e = a.Edges();
  ASSERT_EQ(e.size(), 41u);
  // Low bands are narrower than a bin, so each edge is pushed at least one past the previous. By
  // frequency alone edge 17 would be bin 17 (376.7 Hz), but it is pushed to 18; edge 18 (447.7 Hz)
  // is bin 20 on its own.
  for (int i = 0; i < 18; ++i) EXPECT_EQ(e[i], i + 1) << i;
  EXPECT_EQ(e[18], 20);
  EXPECT_EQ(e[19], 23);
  EXPECT_EQ(e[20], 27);
  EXPECT_EQ(e[40], 854);
  for (size_t i = 1; i < e.size(); ++i) EXPECT_GT(e[i], e[i - 1]);
}

TEST(Analyser, GuardsAgainstBadRatesAndFrequencies) {
  struct Case {
    int rate;
    double low, high;
  };
  const Case cases[] = {{0, 50, 12000},
                        {-44100, 50, 12000},
                        {48000, 0, 12000},
                        {48000, -5, 12000},
                        {48000, std::numeric_limits<double>::quiet_NaN(), 12000},
                        {48000, 50, std::numeric_limits<double>::infinity()}};
  for (const auto& c : cases) {
    Analyser a(c.rate, 8, {c.low, c.high, 0.8});
    const auto& e = a.Edges();
    ASSERT_EQ(e.size(), 9u);
    for (size_t i = 1; i < e.size(); ++i) EXPECT_GT(e[i], e[i - 1]);
    // Bin 0, the constant part of the signal, stays out of the bands.
    EXPECT_GE(e[0], 1);
    for (double w : a.Weights()) EXPECT_TRUE(std::isfinite(w));
    a.Push(sine(1000, 0.5, 48000, kSize));
    for (int h : a.Frame(48)) EXPECT_TRUE(h >= 0 && h <= 48);
  }
}

TEST(Analyser, ManyBandsPastTheSpectrumReadZero) {
  Analyser a(48000, 1500, {50, 24000, 0.8});
  // The first edge is bin 3 and 1500 more follow, each at least one higher, so the last is 1503 or
  // more, well past bin 1024. Bands out there have no bins to read.
  EXPECT_GT(a.Edges().back(), kBins);
  a.Push(sine(1000, 0.5, 48000, kSize));
  auto h = a.Frame(48);
  ASSERT_EQ(h.size(), 1500u);
  EXPECT_EQ(h.back(), 0);
}

TEST(Analyser, QuietRingGivesZerosAndKeepsSensitivity) {
  Analyser a(48000, 8, {50, 12000, 0.8});
  EXPECT_EQ(a.Frame(48), std::vector<int>(8, 0));
  EXPECT_EQ(a.Sensitivity(), 1);
}

TEST(Analyser, PushKeepsTheNewestBlock) {
  Analyser a(48000, 4, {50, 12000, 0.8});
  std::vector<float> many(5000);
  for (int i = 0; i < 5000; ++i) many[i] = static_cast<float>(i);
  a.Push(many);
  // Ring() runs from oldest to newest: of 5000 samples the last 2048 stay, starting at 2952.
  // Pushing 100 more moves the start to 3052.
  EXPECT_EQ(a.Ring().front(), 5000 - kSize);
  EXPECT_EQ(a.Ring().back(), 4999);
  std::vector<float> few(100, -1.0f);
  a.Push(few);
  EXPECT_EQ(a.Ring()[0], 5000 - kSize + 100);
  EXPECT_EQ(a.Ring()[kSize - 101], 4999);
  EXPECT_EQ(a.Ring()[kSize - 100], -1);
  // Samples that are not finite are stored as 0; otherwise one NaN would spread through the whole
  // transform.
  const float odd[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                       0.25f};
  a.Push(odd);
  EXPECT_EQ(a.Ring()[kSize - 3], 0);
  EXPECT_EQ(a.Ring()[kSize - 2], 0);
  EXPECT_EQ(a.Ring()[kSize - 1], 0.25);
}

TEST(Analyser, SilenceThresholdClearsOrDecays) {
  // A constant signal's RMS is its value.
  for (double v : {0.000099, 0.000101}) {
    Analyser a(48000, 4, {50, 12000, 0.8});
    a.Push(sine(200, 0.9, 48000, kSize));
    a.Frame(48);
    std::vector<double> before = a.Levels();
    // A full block, so nothing of the sine is left in the ring to raise the RMS.
    std::vector<float> flat(kSize, static_cast<float>(v));
    a.Push(flat);
    double sens = a.Sensitivity();
    a.Frame(48);
    for (int b = 0; b < 4; ++b) {
      if (v < 0.0001) {
        EXPECT_EQ(a.Levels()[b], 0) << b;
      } else {
        EXPECT_GT(a.Levels()[b], 0) << b;
        EXPECT_LE(a.Levels()[b], before[b]) << b;
      }
    }
    // Silence freezes the sensitivity; above the threshold a frame may adjust it, so only the
    // silent case is compared.
    if (v < 0.0001) {
      EXPECT_EQ(a.Sensitivity(), sens);
    }
  }
}

TEST(Analyser, LevelsFallGeometricallyAndClipLowersSensitivity) {
  Analyser a(48000, 4, {50, 12000, 0.8});
  a.Push(sine(300, 1.0, 48000, kSize));
  a.Frame(48);
  EXPECT_NEAR(a.Sensitivity(), 0.97, 1e-12);
  ASSERT_EQ(a.Levels()[1], 1);  // 300 Hz lies in band 1 (bins 7..25)
  // Loud enough not to count as silence, yet a windowed constant has almost no energy beyond bin
  // 1, so band 1 shows pure decay.
  std::vector<float> faint(kSize, 0.001f);
  a.Push(faint);
  const double expect[] = {0.8, 0.64, 0.512};
  for (double e : expect) {
    a.Frame(48);
    EXPECT_NEAR(a.Levels()[1], e, 1e-12);
  }
  // The clipped frame multiplied the sensitivity by 0.97, and each of the three unclipped ones by
  // 1.002.
  EXPECT_NEAR(a.Sensitivity(), 0.97 * 1.002 * 1.002 * 1.002, 1e-12);
}

TEST(Analyser, HeightsAreCutAndZeroTopGivesZeros) {
  Analyser a(48000, 4, {50, 12000, 0.8});
  a.Push(sine(300, 1.0, 48000, kSize));
  EXPECT_EQ(a.Frame(0), std::vector<int>(4, 0));
  // A top of 0 flattens only the returned heights; the levels are still updated.
  EXPECT_EQ(a.Levels()[1], 1);
  std::vector<float> faint(kSize, 0.001f);
  a.Push(faint);
  a.SetFall(0.99);
  auto h = a.Frame(48);
  EXPECT_EQ(h[1], 47);  // 48 × 0.99 = 47.52
}

TEST(Analyser, FFTMatchesANaiveDFT) {
  // Level = max |X_k| over the band × weight × sens / 2048 × 4; compare against a naive DFT of
  // the windowed block.
  const int rate = 48000;
  Analyser a(rate, 6, {40, 16000, 0.5});
  std::vector<float> mix(kSize);
  // The tones are weak to keep the levels from clipping, and the last term is repeatable
  // pseudo-noise that puts energy between them.
  for (int i = 0; i < kSize; ++i) {
    mix[i] = static_cast<float>(
        0.02 * std::sin(2 * kPi * 97 * i / rate) + 0.015 * std::sin(2 * kPi * 1234 * i / rate) +
        0.01 * std::cos(2 * kPi * 7777 * i / rate) + 0.003 * ((i * 7919) % 17 - 8) / 8.0);
  }
  a.Push(mix);
  // The first frame has sensitivity 1 and no earlier levels, so neither enters the comparison.
  a.Frame(1000);
  std::vector<double> x(kSize);
  for (int n = 0; n < kSize; ++n) x[n] = 0.5 * (1 - std::cos(2 * kPi * n / (kSize - 1))) * a.Ring()[n];
  const auto& e = a.Edges();
  for (int b = 0; b < 6; ++b) {
    double m = 0;
    for (int k = e[b]; k < std::min(e[b + 1], kBins); ++k) {
      std::complex<double> sum;
      for (int n = 0; n < kSize; ++n) sum += x[n] * std::polar(1.0, -2 * kPi * k * n / kSize);
      m = std::max(m, std::abs(sum));
    }
    // A windowed sine of amplitude A peaks near A × kSize / 4, so this scale brings it back to
    // about A before the weight.
    const double want = std::min(1.0, m * a.Weights()[b] / kSize * 4);
    EXPECT_NEAR(a.Levels()[b], want, 1e-9 * std::max(1.0, want)) << b;
  }
}

TEST(Analyser, DCAndNyquistBinsComeFromThePackedSlot) {
  // An alternating signal puts all its energy in bin 1024.
  Analyser a(48000, 1, {24000, 24000, 0.5});
  ASSERT_EQ(a.Edges(), (std::vector<int>{1024, 1025}));
  std::vector<float> alt(kSize);
  for (int i = 0; i < kSize; ++i) alt[i] = (i % 2 ? -0.001f : 0.001f);
  a.Push(alt);
  a.Frame(8);
  double want = 0;
  // At bin 1024 the DFT factor is +1 for even n and -1 for odd n, which cancels the signal's
  // alternation, so all terms add up.
  for (int n = 0; n < kSize; ++n)
    want += 0.5 * (1 - std::cos(2 * kPi * n / (kSize - 1))) * alt[n] * (n % 2 ? -1 : 1);
  EXPECT_NEAR(a.Levels()[0], std::abs(want) * a.Weights()[0] / kSize * 4, 1e-12);
}

}  // namespace
}  // namespace glintry::spectrum
