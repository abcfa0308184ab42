// The spectrum analyser.
#include "spectrum/analyser.h"

#include <algorithm>
#include <cmath>
#include <kissfft/kissfft.hh>
#include <numbers>

namespace glintry::spectrum {
namespace {

constexpr double kSilentRMS = 0.0001;   // below this the ring counts as silence
constexpr double kClipFactor = 0.97;    // sensitivity after a frame that clipped
constexpr double kRiseFactor = 1.002;   // sensitivity after a frame that did not
constexpr double kScale = 4.0 / kSize;  // magnitude to level, before weight and sensitivity

}  // namespace

// The real FFT runs as a complex FFT of half the length, packing bins 0 and kSize/2 into one slot.
struct Analyser::Plan {
  kissfft<double> fft{kSize / 2, false};
  std::vector<std::complex<double>> packed = std::vector<std::complex<double>>(kSize / 2);
};

Analyser::Analyser(int rate, int bands, Options options)
    : ring_(kSize, 0.0),
      win_(kSize),
      buf_(kSize),
      fft_(std::make_unique<Plan>()),
      coeff_(kBins),
      fall_(options.Fall) {
  for (int k = 0; k < kSize; ++k) {
    win_[k] = 0.5 * (1 - std::cos(2 * std::numbers::pi * k / (kSize - 1)));
  }
  bands = std::max(bands, 0);
  levels_.assign(bands, 0.0);
  weight_.assign(bands, 1.0);
  edges_.assign(bands + 1, 0);
  const bool valid = rate > 0 && options.Low > 0 && std::isfinite(options.Low);
  const double upper = valid ? std::min(options.High, rate / 2.0) : 0;
  // An edge never needs to lie further out than one past the spectrum for every band.
  const double farthest = kBins + bands + 1.0;
  int prev = 0;
  for (int i = 0; i <= bands; ++i) {
    double c = 0;
    if (valid && bands > 0) {
      c = std::pow(upper / options.Low, static_cast<double>(i) / bands) * options.Low * kSize / rate;
    }
    if (!std::isfinite(c) || c < 0) c = 0;
    int edge = static_cast<int>(std::ceil(std::min(c, farthest)));
    edge = std::max(edge, prev + 1);
    edges_[i] = edge;
    prev = edge;
  }
  if (valid) {
    for (int b = 0; b < bands; ++b) {
      weight_[b] = std::sqrt((edges_[b] + edges_[b + 1]) * 0.5 * rate / kSize / options.Low);
    }
  }
}

Analyser::~Analyser() = default;
Analyser::Analyser(Analyser&&) noexcept = default;
Analyser& Analyser::operator=(Analyser&&) noexcept = default;

void Analyser::Push(std::span<const float> samples) {
  if (samples.size() > static_cast<size_t>(kSize)) samples = samples.last(kSize);
  const size_t n = samples.size();
  if (n == 0) return;
  std::move(ring_.begin() + n, ring_.end(), ring_.begin());
  double* dst = ring_.data() + (kSize - n);
  for (size_t i = 0; i < n; ++i) {
    const float s = samples[i];
    dst[i] = std::isfinite(s) ? static_cast<double>(s) : 0.0;
  }
}

void Analyser::Frame(int top, std::vector<int>& out) {
  const size_t bands = levels_.size();
  out.assign(bands, 0);
  double squares = 0;
  for (int k = 0; k < kSize; ++k) {
    buf_[k] = win_[k] * ring_[k];
    squares += ring_[k] * ring_[k];
  }
  if (std::sqrt(squares / kSize) < kSilentRMS) {
    std::fill(levels_.begin(), levels_.end(), 0.0);
    return;
  }
  Plan& p = *fft_;
  p.fft.transform_real(buf_.data(), p.packed.data());
  coeff_[0] = {p.packed[0].real(), 0};
  coeff_[kSize / 2] = {p.packed[0].imag(), 0};
  std::copy(p.packed.begin() + 1, p.packed.end(), coeff_.begin() + 1);

  bool clipped = false;
  for (size_t b = 0; b < bands; ++b) {
    // The largest magnitude, found by its square: one square root per band.
    double m2 = 0;
    const int last = std::min(edges_[b + 1], kBins);
    for (int k = edges_[b]; k < last; ++k) {
      const double re = coeff_[k].real(), im = coeff_[k].imag();
      m2 = std::max(m2, re * re + im * im);
    }
    const double m = std::sqrt(m2);
    const double v = m * weight_[b] * sens_ * kScale;
    double& level = levels_[b];
    level = v > level ? v : level * fall_;
    if (level > 1) {
      level = 1;
      clipped = true;
    }
    out[b] = static_cast<int>(top * level);
  }
  sens_ *= clipped ? kClipFactor : kRiseFactor;
}

}  // namespace glintry::spectrum
