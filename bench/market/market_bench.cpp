// Cost of the market's request paths: decoding every built-in item (each listing does it, goal
// under 1 ms a call), installing a look and a pack, and updating a pack in place.
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "base/format.h"
#include "layout/map.h"
#include "maps/internal.h"
#include "market/install.h"
#include "market/update.h"

namespace {

using namespace glintry;

keysel::Grid moonlander() {
  auto m = layout::Load(maps::internal::FS(), "moonlander");
  if (!m) std::abort();
  keysel::Grid g{m->Rows(), m->Columns(), {}, {}};
  for (const auto& row : m->Cells()) g.LEDs.insert(g.LEDs.end(), row.begin(), row.end());
  return g;
}

market::NewID ids() {
  return [n = 0]() mutable { return Sprintf("%08x", ++n); };
}

market::Item builtIn(std::string_view id) {
  auto [it, found] = market::Default(id);
  if (!found) std::abort();
  return it;
}

void BM_Defaults(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(market::Defaults());
}
BENCHMARK(BM_Defaults)->Unit(benchmark::kMicrosecond);

void BM_InstallLook(benchmark::State& state) {
  const auto g = moonlander();
  const auto s = settings::Default();
  const auto it = builtIn("aurora");
  for (auto _ : state) benchmark::DoNotOptimize(market::Install(s, it, g, ids()));
}
BENCHMARK(BM_InstallLook)->Unit(benchmark::kMicrosecond);

void BM_UpdatePack(benchmark::State& state) {
  const auto g = moonlander();
  const auto it = builtIn("github-reviews");
  auto done = market::Install(settings::Default(), it, g, ids());
  if (!done) std::abort();
  for (auto _ : state) benchmark::DoNotOptimize(market::Update(done->settings, done->record, it, g, ids()));
}
BENCHMARK(BM_UpdatePack)->Unit(benchmark::kMicrosecond);

}  // namespace
