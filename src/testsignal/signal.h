// The test music: 30 seconds of synthetic music from a fixed score, made sample by sample so that
// every band of the equaliser moves and then falls back.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <span>
#include <string_view>

namespace glintry::testsignal {

struct Part {
  std::string_view Name;
  std::chrono::nanoseconds Start;
  std::chrono::nanoseconds End;
};

using std::chrono_literals::operator""s;

inline constexpr std::array<Part, 5> Parts = {{
    {"Arpeggio, low to high", 0s, 8s},
    {"Build-up", 8s, 16s},
    {"Full mix", 16s, 24s},
    {"Outro", 24s, 27s},
    {"Silence", 27s, 30s},
}};

// The end of the last part.
inline constexpr std::chrono::nanoseconds Length = Parts.back().End;

// The first part whose end lies after `seconds`; the last part from the end on.
const Part& PartAt(double seconds);

class Signal {
 public:
  explicit Signal(double rate);

  // The next sample, from -1 to 1.
  float Sample();
  // Fills `out` with the next samples.
  void Fill(std::span<float> out) {
    for (float& s : out) s = Sample();
  }
  int64_t Count() const { return n_; }

 private:
  // sin and cos of 2π·f·x, carried by rotation while x steps by one sample.
  struct Osc {
    double f = -1, x = 0, s = 0, c = 1, ds = 0, dc = 1;
    int steps = 0;
    void At(double freq, double at, double dt);
  };
  // e^(−x/tau), carried by multiplication while x steps by one sample.
  struct Fade {
    double tau = -1, x = 0, v = 1, step = 1;
    int steps = 0;
    double At(double tau, double at, double dt);
  };
  struct Voice {
    Osc osc;
    Fade fade;
  };
  enum TimbreIndex { kPluck = 0, kBass = 1, kChord = 2 };

  double tone(int timbre, Osc& o, double f, double x);
  double pluck(Voice& v, double f, double x, double decay);
  double kick(Voice& v, Fade& fast, double x);
  double bassNote(Voice& v, int note, double x, double decay);
  double chord(Osc* oscs, int i, double x, double attack);
  double bass(double t);
  double pad(double t);
  double melody(double t);
  double sparkle(double t);
  double noise(double step);
  double drums(double t, bool snare);
  double intro(double t);

  double rate_;
  double dt_;
  int64_t n_ = 0;
  uint32_t rng_ = 2463534242u;  // the usual starting state of this xorshift generator
  double hat_ = 0;
  double white_ = 0;  // the last white-noise draw
  // The noise low-passes' step factors, 1 − e^(−2π·fc/rate), for the two cut-offs.
  double hatStep_;
  double introHatStep_;
  Voice arpeggio_[2], bass_, melody_, sparkle_, kick_, snare_;
  Fade kickFast_, hatFade_, outroFade_;
  Osc pad_[3];
};

}  // namespace glintry::testsignal
