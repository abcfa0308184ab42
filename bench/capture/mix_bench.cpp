// Mixing one 10 ms stereo fragment to mono, as the capture thread does on every delivery.
#include <benchmark/benchmark.h>

#include "capture/source.h"

namespace glintry::capture {
namespace {

void BM_MixToMono(benchmark::State& state) {
  const auto frames = static_cast<size_t>(state.range(0));
  std::vector<float> stereo(frames * kChannels);
  for (size_t i = 0; i < stereo.size(); ++i) stereo[i] = static_cast<float>(i % 97) / 97.0f;
  std::vector<float> mono;
  mono.reserve(kMonoCapacity);
  for (auto _ : state) {
    MixToMono(stereo, mono);
    benchmark::DoNotOptimize(mono.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(frames));
}
BENCHMARK(BM_MixToMono)->Arg(kRate / 100)->Arg(kMonoCapacity);

}  // namespace
}  // namespace glintry::capture
