// Cost of making one second of the test music, part by part.
#include <benchmark/benchmark.h>

#include <vector>

#include "testsignal/signal.h"

namespace {

void BM_Second(benchmark::State& state) {
  const double rate = 48000;
  std::vector<float> skip(static_cast<size_t>(rate * state.range(0)));
  std::vector<float> second(static_cast<size_t>(rate));
  for (auto _ : state) {
    state.PauseTiming();
    glintry::testsignal::Signal s(rate);
    s.Fill(skip);
    state.ResumeTiming();
    s.Fill(second);
    benchmark::DoNotOptimize(second.data());
  }
}
// One second from the start of the arpeggio, the build-up, the full mix and the outro.
BENCHMARK(BM_Second)->Arg(0)->Arg(8)->Arg(16)->Arg(24)->Unit(benchmark::kMillisecond);

}  // namespace
