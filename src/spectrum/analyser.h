// Audio samples to equaliser band levels: a windowed FFT of the newest block, log-spaced bands,
// per-band gain, decay and automatic sensitivity.
#pragma once

#include <complex>
#include <memory>
#include <span>
#include <vector>

namespace glintry::spectrum {

// Samples in one analysed block; the FFT yields kSize / 2 + 1 coefficients.
inline constexpr int kSize = 2048;
inline constexpr int kBins = kSize / 2 + 1;

struct Options {
  double Low = 0;   // lowest band frequency in Hz
  double High = 0;  // highest band frequency in Hz; capped at half the sample rate
  double Fall = 0;  // factor a band's level shrinks by on a frame in which it does not rise
};

class Analyser {
 public:
  // A rate or low frequency of 0 or less gives bands of one bin each, from bin 1, at gain 1.
  Analyser(int rate, int bands, Options options);
  ~Analyser();
  Analyser(Analyser&&) noexcept;
  Analyser& operator=(Analyser&&) noexcept;

  void SetFall(double fall) { fall_ = fall; }
  // Appends samples to the newest-block ring; only the last kSize of a longer list count.
  // Samples that are not finite count as 0.
  void Push(std::span<const float> samples);
  // Analyses the ring: each band's height from 0 to `top`, written into `out` (resized to the
  // band count; no allocation once it has that size).
  void Frame(int top, std::vector<int>& out);
  std::vector<int> Frame(int top) {
    std::vector<int> out;
    Frame(top, out);
    return out;
  }

  int Bands() const { return static_cast<int>(levels_.size()); }
  const std::vector<int>& Edges() const { return edges_; }
  const std::vector<double>& Weights() const { return weight_; }
  const std::vector<double>& Levels() const { return levels_; }
  double Sensitivity() const { return sens_; }
  double Fall() const { return fall_; }
  const std::vector<double>& Ring() const { return ring_; }

 private:
  struct Plan;
  std::vector<double> ring_;
  std::vector<double> win_;
  std::vector<double> buf_;
  std::unique_ptr<Plan> fft_;
  std::vector<std::complex<double>> coeff_;
  std::vector<int> edges_;
  std::vector<double> weight_;
  std::vector<double> levels_;
  double sens_ = 1;
  double fall_ = 0;
};

inline Analyser New(int rate, int bands, Options options) { return Analyser(rate, bands, options); }

}  // namespace glintry::spectrum
