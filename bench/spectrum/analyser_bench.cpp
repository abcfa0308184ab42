// Cost of one analyser frame (window, FFT, bands) and of pushing one tick of samples.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "spectrum/analyser.h"

namespace {

std::vector<float> tone(int n) {
  std::vector<float> s(n);
  for (int i = 0; i < n; ++i) s[i] = static_cast<float>(0.3 * std::sin(i * 0.05) + 0.1 * std::sin(i * 0.9));
  return s;
}

void BM_Frame(benchmark::State& state) {
  glintry::spectrum::Analyser a(48000, static_cast<int>(state.range(0)), {50, 12000, 0.89});
  a.Push(tone(2048));
  std::vector<int> out;
  for (auto _ : state) {
    a.Frame(48, out);
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_Frame)->Arg(7)->Arg(14)->Arg(23);

void BM_Push(benchmark::State& state) {
  glintry::spectrum::Analyser a(48000, 14, {50, 12000, 0.89});
  auto s = tone(800);  // one tick at 60 frames a second
  for (auto _ : state) a.Push(s);
}
BENCHMARK(BM_Push);

}  // namespace
