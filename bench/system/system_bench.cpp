// One system sample (per-core load, memory, hottest sensor): goal under 100 µs and no allocation
// per reading once warm. Read on this machine's /proc and /sys, and on a fixture tree shaped like a
// laptop's (8 cores, 3 hwmon chips with 12 sensors) for machines without sensors of their own.
#include <benchmark/benchmark.h>

#include "support/allocations.h"
#include "support/proc_root.h"
#include "system/read.h"

namespace {

using namespace glintry;

void run(benchmark::State& state, system::Meter& meter) {
  system::Sample s;
  // Warm-up: the buffers, the sample's cores and the sensor list reach their size.
  for (int i = 0; i < 3; ++i) benchmark::DoNotOptimize(meter.Read(s));
  const long before = glintry::bench::ThreadAllocations();
  for (auto _ : state) {
    auto st = meter.Read(s);
    benchmark::DoNotOptimize(st);
    benchmark::DoNotOptimize(s);
  }
  state.counters["allocs/read"] = benchmark::Counter(
      static_cast<double>(glintry::bench::ThreadAllocations() - before), benchmark::Counter::kAvgIterations);
}

void BM_SampleThisMachine(benchmark::State& state) {
  system::Meter meter("/");
  run(state, meter);
}
BENCHMARK(BM_SampleThisMachine);

void BM_SampleFixtureLaptop(benchmark::State& state) {
  system::testing::Root root("glintry-bench-sysroot");
  root.Stat(std::vector<std::pair<uint64_t, uint64_t>>(8, {123456, 654321}));
  root.Memory(0.42);
  for (int chip = 0; chip < 3; ++chip) {
    for (int sensor = 1; sensor <= 4; ++sensor) {
      root.Hwmon("hwmon" + std::to_string(chip), "temp" + std::to_string(sensor),
                 std::to_string(40000 + chip * 1000 + sensor * 500) + "\n");
    }
  }
  system::Meter meter(root.path());
  run(state, meter);
}
BENCHMARK(BM_SampleFixtureLaptop);

}  // namespace
