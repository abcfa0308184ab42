// Cost of one three-way settings merge as the window's save runs it, with a full rule list.
#include <benchmark/benchmark.h>

#include <string>

#include "app/merge.h"
#include "rules.h"

namespace {

using glintry::settings::Settings;

// Settings with the most rules a record may hold, each lighting a row of keys.
Settings full() {
  Settings s = glintry::settings::Default();
  s.Alerts = glintry::bench::FiftyRules();
  s.Maps["Board"] = std::vector<std::vector<int64_t>>(6, std::vector<int64_t>(14, 1));
  return s;
}

void BM_MergeFiftyRules(benchmark::State& state) {
  Settings base = full();
  Settings mine = base.Clone();
  mine.Equaliser.Brightness = 40;
  mine.Alerts[20].Name = "Renamed";
  mine.Alerts.erase(mine.Alerts.begin() + 10);
  Settings theirs = base.Clone();
  theirs.Alerts[30].Keys[40] = "#00ff00";
  theirs.Developer = true;
  for (auto _ : state) {
    auto merged = glintry::app::merge(base, mine, theirs);
    benchmark::DoNotOptimize(merged);
  }
}
BENCHMARK(BM_MergeFiftyRules)->Unit(benchmark::kMicrosecond);

// The window sends exactly what it received while a command changed one rule.
void BM_MergeUnchangedWindow(benchmark::State& state) {
  Settings base = full();
  Settings theirs = base.Clone();
  theirs.Alerts[5].On = false;
  for (auto _ : state) {
    auto merged = glintry::app::merge(base, base, theirs);
    benchmark::DoNotOptimize(merged);
  }
}
BENCHMARK(BM_MergeUnchangedWindow)->Unit(benchmark::kMicrosecond);

}  // namespace
