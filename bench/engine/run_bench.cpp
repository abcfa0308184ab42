// The whole engine for 10 s at 60 frames a second, playing the test music to the simulated
// keyboard: the CPU time it takes per second of wall time.
#include <benchmark/benchmark.h>

#include <ctime>
#include <thread>

#include "engine/engine.h"
#include "engine/fake.h"

namespace {

using namespace glintry;
using namespace std::chrono_literals;

class NoEvents : public engine::Events {
 public:
  void Frame(const engine::Preview&) override {}
  void Step(const engine::Step&) override {}
  void Test(const engine::TestStatus&) override {}
};

double cpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return ts.tv_sec + ts.tv_nsec / 1e9;
}

void BM_Run(benchmark::State& state) {
  for (auto _ : state) {
    auto s = settings::Default().Equaliser;
    s.FPS = 60;
    engine::Engine e(s, std::make_shared<NoEvents>());
    auto fake = e.UseFake("");
    if (!e.Start() || (state.range(0) == 1 && !e.StartTest())) {
      state.SkipWithError("start failed");
      return;
    }
    const double cpu0 = cpuSeconds();
    const auto wall0 = std::chrono::steady_clock::now();
    {
      std::jthread loop([&](std::stop_token stop) { e.Run(stop); });
      std::this_thread::sleep_for(10s);
    }
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
    state.counters["cpu_per_wall_%"] = (cpuSeconds() - cpu0) / wall * 100;
    e.Quit();
  }
}
// Argument 1 plays the test music; 0 leaves the engine silent (it hands the keyboard back).
BENCHMARK(BM_Run)->Arg(1)->Arg(0)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
