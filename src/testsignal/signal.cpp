// The test music's score and voices.
#include "testsignal/signal.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace glintry::testsignal {
namespace {

constexpr double kTwoPi = 2 * std::numbers::pi;

constexpr int kChords[4][3] = {{57, 60, 64}, {53, 57, 60}, {48, 52, 55}, {55, 59, 62}};
constexpr int kArpeggio[] = {33, 36, 40, 45, 48, 52, 57, 60, 64, 69, 72, 76, 81, 84, 88, 93, 96, 100, 105};
constexpr int kArpeggioCount = sizeof(kArpeggio) / sizeof(kArpeggio[0]);
constexpr int kLead[32] = {76, 0, 72, 74, 76, 0, 79, 76, 77, 0, 76, 74, 72, 0, 69, 0,
                           72, 0, 71, 72, 74, 0, 76, 74, 71, 0, 74, 0,  79, 0, 0,  0};

constexpr double kIntroEnd = 7;  // the arpeggio's notes fill the first 7 s, the hi-hat the next
constexpr double kHatCutoff = 6000;
constexpr double kIntroHatCutoff = 5000;

// The frequency of every MIDI note, worked out once.
const std::array<double, 128>& noteTable() {
  static const std::array<double, 128> table = [] {
    std::array<double, 128> t{};
    for (int m = 0; m < 128; ++m) t[m] = 440 * std::exp2((m - 69) / 12.0);
    return t;
  }();
  return table;
}

double frequency(int note) { return noteTable()[note]; }

// A tone's harmonic weights 1/h^tilt and their normalising sum, fixed per voice.
struct Timbre {
  int n;
  double w[6];
  double norm;
  Timbre(int harmonics, double tilt) : n(harmonics) {
    double sum = 0;
    for (int h = 1; h <= n; ++h) sum += (w[h - 1] = 1 / std::pow(h, tilt));
    norm = 1 / sum;
  }
};

const Timbre& pluckTimbre() {
  static const Timbre t(4, 1.5);
  return t;
}
const Timbre& bassTimbre() {
  static const Timbre t(6, 1.4);
  return t;
}
const Timbre& chordTimbre() {
  static const Timbre t(6, 1.8);
  return t;
}

// Σ sin(2π·f·h·x)/h^tilt over the harmonics, normalised; the harmonics come from one sine and
// cosine by the Chebyshev recurrence sin(hθ) = 2cos θ · sin((h−1)θ) − sin((h−2)θ).
double tone(const Timbre& timbre, double f, double x) {
  const double theta = kTwoPi * f * x;
  const double s1 = std::sin(theta), c2 = 2 * std::cos(theta);
  double prev = 0, cur = s1, sum = timbre.w[0] * s1;
  for (int h = 2; h <= timbre.n; ++h) {
    const double next = c2 * cur - prev;
    prev = cur;
    cur = next;
    sum += timbre.w[h - 1] * cur;
  }
  return sum * timbre.norm;
}

double pluck(double f, double x, double decay) {
  return tone(pluckTimbre(), f, x) * std::min(x / 0.005, 1.0) * std::exp(-x / decay);
}

double kick(double x) {
  return 0.55 * std::exp(-x / 0.15) * std::sin(kTwoPi * x * (50 + 70 * std::exp(-x / 0.03)));
}

double bassNote(int note, double x, double decay) {
  return 0.3 * std::exp(-x / decay) * tone(bassTimbre(), frequency(note), x);
}

int chordAt(double t) { return static_cast<int>(std::floor(t / 2)) % 4; }

double bass(double t) { return bassNote(kChords[chordAt(t)][0] - 12, std::fmod(t, 0.25), 0.18); }

double chord(int i, double x, double attack) {
  double sum = 0;
  for (int note : kChords[i]) sum += tone(chordTimbre(), frequency(note), x);
  return std::min(x / attack, 1.0) * 0.18 * sum;
}

double pad(double t) { return chord(chordAt(t), std::fmod(t, 2), 0.15); }

double melody(double t) {
  const int note = kLead[static_cast<int>(std::floor(4 * t)) % 32];
  if (note == 0) return 0;
  return 0.5 * pluck(frequency(note), std::fmod(t, 0.25), 0.3);
}

double sparkle(double t) {
  const int note = kChords[chordAt(t)][static_cast<int>(std::floor(8 * t)) % 3];
  return 0.45 * pluck(frequency(note + 24), std::fmod(t, 0.125), 0.08);  // two octaves up
}

}  // namespace

const Part& PartAt(double seconds) {
  for (const Part& p : Parts) {
    if (std::chrono::duration<double>(p.End).count() > seconds) return p;
  }
  return Parts.back();
}

// One draw of white noise; returns its bright part above a one-pole low-pass with factor `step`.
double Signal::noise(double step) {
  uint32_t x = rng_;
  x ^= x << 13;
  x ^= x >> 17;
  x ^= x << 5;
  rng_ = x;
  const double white = x * 0x1p-31 - 1;
  hat_ += step * (white - hat_);
  white_ = white;
  return white - hat_;
}

double Signal::drums(double t, bool snare) {
  const double m = std::fmod(t, 0.5);
  const double bright = noise(hatStep_);
  double v = kick(m) + 0.8 * std::exp(-std::fmod(t, 0.25) / 0.04) * bright;
  if (snare && static_cast<int64_t>(std::floor(2 * t)) % 2 == 1) {
    v += std::exp(-m / 0.1) * (0.25 * std::sin(kTwoPi * 190 * m) + 0.5 * white_);
  }
  return v;
}

double Signal::intro(double t) {
  if (t < kIntroEnd) {
    const double step = kIntroEnd / kArpeggioCount;
    const int i = std::min(static_cast<int>(std::floor(t / step)), kArpeggioCount - 1);
    double v = pluck(frequency(kArpeggio[i]), t - i * step, 0.25);
    if (i > 0) v += 0.5 * pluck(frequency(kArpeggio[i - 1]), t - (i - 1) * step, 0.25);
    return 0.5 * v;
  }
  const double u = t - kIntroEnd;
  return (0.3 + 0.9 * u) * std::exp(-std::fmod(u, 0.125) / 0.04) * noise(introHatStep_);
}

Signal::Signal(double rate)
    : rate_(rate),
      hatStep_(1 - std::exp(-kTwoPi * kHatCutoff / rate)),
      introHatStep_(1 - std::exp(-kTwoPi * kIntroHatCutoff / rate)) {}

float Signal::Sample() {
  const double t = n_ / rate_;
  ++n_;
  const auto part = &PartAt(t) - Parts.data();
  double v = 0;
  if (part == 0) {
    v = intro(t);
  } else if (part == 1) {
    v = (bass(t) + drums(t, false) + 0.8 * pad(t)) * (0.3 + 0.7 * (t - 8) / 8);
  } else if (part == 2) {
    v = sparkle(t) + melody(t) + bass(t) + drums(t, true) + pad(t);
  } else if (part == 3) {
    const double u = t - 24;
    v = (1.2 * chord(0, u, 0.02) + bassNote(45, u, 1.5)) * std::exp(-u / 0.7) + 0.7 * kick(u);
  }
  return static_cast<float>(std::tanh(v));
}

}  // namespace glintry::testsignal
