// Benchmark of the alert layer's frame on a 6 x 23 board with 1, 10 and 50 ripple effects playing,
// each from 4 keys (a usual rule) or from every key of the board (the worst case).
#include <benchmark/benchmark.h>

#include <string>

#include "engine/alert_layer.h"

namespace glintry::engine::detail {
namespace {

using namespace std::chrono_literals;

constexpr int kRows = 6;
constexpr int kCols = 23;

void AlertFrameRipples(benchmark::State& state) {
  const auto effects = static_cast<int>(state.range(0));
  const auto sources = static_cast<int>(state.range(1));
  std::vector<std::vector<int64_t>> cells(kRows, std::vector<int64_t>(kCols));
  for (int r = 0; r < kRows; ++r) {
    for (int c = 0; c < kCols; ++c) cells[r][c] = r * kCols + c;
  }
  auto m = layout::FromCells("board", cells);
  Alerter a;
  a.Place({*m, kRows}, {});
  const Clock::Mono start = Clock::Mono{} + 1h;
  std::vector<settings::Rule> rules;
  for (int i = 0; i < effects; ++i) {
    settings::Rule r;
    r.ID = "r" + std::to_string(i);
    r.Name = r.ID;
    r.On = true;
    r.Source = "cli";
    r.Event = "e";
    r.Effect = "ripple";
    r.Until = true;  // plays on for the whole run
    for (int k = 0; k < sources; ++k) r.Keys[(i * 7 + k * 37) % (kRows * kCols)] = "#40c0ff";
    rules.push_back(r);
  }
  a.SetRules(rules);
  for (int i = 0; i < effects; ++i) a.Fire(start + i * 10ms, rules[static_cast<size_t>(i)]);
  bars::Frame out;
  Clock::Mono now = start + 1s;
  for (auto _ : state) {
    now += 16ms;
    Drawn d = a.Frame(now, out);
    benchmark::DoNotOptimize(d);
    benchmark::DoNotOptimize(out);
  }
  state.SetLabel(std::to_string(effects) + " ripples from " + std::to_string(sources) + " keys");
}

BENCHMARK(AlertFrameRipples)->ArgsProduct({{1, 10, 50}, {4, kRows* kCols}})->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace glintry::engine::detail
