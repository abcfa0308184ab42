// The test music's score and voices.
//
// The voices are sines and decays of a time that advances one sample at a time within each note,
// so every oscillator and decay carries its value from sample to sample (a rotation, a product)
// and computes it afresh only where its note starts or after a fixed number of steps.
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
constexpr double kSameStep = 1e-9;  // how far a time may stray from one step on and still continue
constexpr int kResync = 4096;       // steps after which a value is computed afresh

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

int chordAt(double t) { return static_cast<int>(std::floor(t / 2)) % 4; }

}  // namespace

// sin and cos of 2π·f·x.
void Signal::Osc::At(double freq, double at, double dt) {
  if (freq == f && steps < kResync && std::abs(at - (x + dt)) < kSameStep) {
    const double ns = s * dc + c * ds;
    c = c * dc - s * ds;
    s = ns;
    x = at;
    ++steps;
    return;
  }
  f = freq;
  x = at;
  steps = 0;
  s = std::sin(kTwoPi * f * at);
  c = std::cos(kTwoPi * f * at);
  ds = std::sin(kTwoPi * f * dt);
  dc = std::cos(kTwoPi * f * dt);
}

// e^(−x/tau).
double Signal::Fade::At(double t, double at, double dt) {
  if (t == tau && steps < kResync && std::abs(at - (x + dt)) < kSameStep) {
    v *= step;
    x = at;
    ++steps;
    return v;
  }
  tau = t;
  x = at;
  steps = 0;
  v = std::exp(-at / t);
  step = std::exp(-dt / t);
  return v;
}

const Part& PartAt(double seconds) {
  for (const Part& p : Parts) {
    if (std::chrono::duration<double>(p.End).count() > seconds) return p;
  }
  return Parts.back();
}

Signal::Signal(double rate)
    : rate_(rate),
      dt_(1 / rate),
      hatStep_(1 - std::exp(-kTwoPi * kHatCutoff / rate)),
      introHatStep_(1 - std::exp(-kTwoPi * kIntroHatCutoff / rate)) {}

// Σ sin(2π·f·h·x)/h^tilt over the harmonics, normalised; the harmonics come from one sine and
// cosine by the Chebyshev recurrence sin(hθ) = 2cos θ · sin((h−1)θ) − sin((h−2)θ).
double Signal::tone(int timbre, Osc& o, double f, double x) {
  static const Timbre* timbres[] = {&pluckTimbre(), &bassTimbre(), &chordTimbre()};
  const Timbre& t = *timbres[timbre];
  o.At(f, x, dt_);
  const double c2 = 2 * o.c;
  double prev = 0, cur = o.s, sum = t.w[0] * o.s;
  for (int h = 2; h <= t.n; ++h) {
    const double next = c2 * cur - prev;
    prev = cur;
    cur = next;
    sum += t.w[h - 1] * cur;
  }
  return sum * t.norm;
}

double Signal::pluck(Voice& v, double f, double x, double decay) {
  return tone(kPluck, v.osc, f, x) * std::min(x / 0.005, 1.0) * v.fade.At(decay, x, dt_);
}

double Signal::kick(Voice& v, Fade& fast, double x) {
  return 0.55 * v.fade.At(0.15, x, dt_) * std::sin(kTwoPi * x * (50 + 70 * fast.At(0.03, x, dt_)));
}

double Signal::bassNote(Voice& v, int note, double x, double decay) {
  return 0.3 * v.fade.At(decay, x, dt_) * tone(kBass, v.osc, frequency(note), x);
}

double Signal::chord(Osc* oscs, int i, double x, double attack) {
  double sum = 0;
  for (int k = 0; k < 3; ++k) sum += tone(kChord, oscs[k], frequency(kChords[i][k]), x);
  return std::min(x / attack, 1.0) * 0.18 * sum;
}

double Signal::bass(double t) {
  return bassNote(bass_, kChords[chordAt(t)][0] - 12, std::fmod(t, 0.25), 0.18);
}

double Signal::pad(double t) { return chord(pad_, chordAt(t), std::fmod(t, 2), 0.15); }

double Signal::melody(double t) {
  const int note = kLead[static_cast<int>(std::floor(4 * t)) % 32];
  if (note == 0) return 0;
  return 0.5 * pluck(melody_, frequency(note), std::fmod(t, 0.25), 0.3);
}

double Signal::sparkle(double t) {
  const int note = kChords[chordAt(t)][static_cast<int>(std::floor(8 * t)) % 3];
  return 0.45 * pluck(sparkle_, frequency(note + 24), std::fmod(t, 0.125), 0.08);  // two octaves up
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
  double v = kick(kick_, kickFast_, m) + 0.8 * hatFade_.At(0.04, std::fmod(t, 0.25), dt_) * bright;
  if (snare && static_cast<int64_t>(std::floor(2 * t)) % 2 == 1) {
    snare_.osc.At(190, m, dt_);
    v += snare_.fade.At(0.1, m, dt_) * (0.25 * snare_.osc.s + 0.5 * white_);
  }
  return v;
}

double Signal::intro(double t) {
  if (t < kIntroEnd) {
    const double step = kIntroEnd / kArpeggioCount;
    const int i = std::min(static_cast<int>(std::floor(t / step)), kArpeggioCount - 1);
    // Each note keeps its voice for both of its turns: as the new note and as the echo after it.
    Voice& now = arpeggio_[i % 2];
    double v = pluck(now, frequency(kArpeggio[i]), t - i * step, 0.25);
    if (i > 0)
      v += 0.5 * pluck(arpeggio_[(i - 1) % 2], frequency(kArpeggio[i - 1]), t - (i - 1) * step, 0.25);
    return 0.5 * v;
  }
  const double u = t - kIntroEnd;
  return (0.3 + 0.9 * u) * hatFade_.At(0.04, std::fmod(u, 0.125), dt_) * noise(introHatStep_);
}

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
    v = (1.2 * chord(pad_, 0, u, 0.02) + bassNote(bass_, 45, u, 1.5)) * outroFade_.At(0.7, u, dt_) +
        0.7 * kick(kick_, kickFast_, u);
  }
  return static_cast<float>(std::tanh(v));
}

}  // namespace glintry::testsignal
