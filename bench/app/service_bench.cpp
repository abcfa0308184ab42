// The service's hot and heavy roads over the simulated keyboard and the silent source, in a home
// of temporary XDG folders: the window's live preview, one save, the alert road, start-up, and the
// memory of the running service without a window.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>

#include "app/app.h"
#include "app/headless.h"
#include "base/log.h"
#include "engine/fake.h"
#include "home.h"
#include "rules.h"

namespace glintry::app {

struct SaveLockProbe {
  static std::mutex& Of(App& a) { return a.saveMu_; }
};

}  // namespace glintry::app

namespace {

using namespace glintry;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

using bench::Home;

std::unique_ptr<app::App> service() {
  return std::make_unique<app::App>(app::Options{
      .shell = std::make_shared<app::HeadlessShell>(),
      .version = "bench",
      .log = {},
      .devices = [](engine::Engine& e) { e.UseFake(""); },
  });
}

bool settled(app::App& a) {
  for (;;) {
    auto steps = a.Eng()->Steps();
    bool running = false;
    for (const auto& s : steps) running |= s.State == engine::Pending || s.State == engine::Running;
    if (!running && !steps.empty()) return true;
    std::this_thread::sleep_for(1ms);
  }
}

// Write system calls of the whole process so far.
int64_t writeCalls() {
  std::ifstream io("/proc/self/io");
  std::string key;
  int64_t value = 0;
  while (io >> key >> value) {
    if (key == "syscw:") return value;
  }
  return -1;
}

// The window's live preview at its pace of 30 calls a second, with the save lock held by the
// benchmark the whole time: Apply never takes it, and writes nothing.
void BM_ApplyAt30PerSecond(benchmark::State& state) {
  Home home;
  auto a = service();
  if (!a->ServiceStartup()) return state.SkipWithError("start-up failed");
  settled(*a);
  settings::Settings live = a->Settings();
  std::lock_guard saving(app::SaveLockProbe::Of(*a));
  const int64_t writes = writeCalls();
  const bool existed = fs::exists(home.settingsFile());
  int i = 0;
  for (auto _ : state) {
    live.Ambient.Brightness = 20 + (i++ % 60);
    live.Equaliser.Colours[0] = i % 2 ? "#ff0000" : "#00ff00";
    auto began = std::chrono::steady_clock::now();
    if (!a->Apply(live)) return state.SkipWithError("Apply failed");
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count());
    std::this_thread::sleep_until(began + std::chrono::nanoseconds(1s) / 30);
  }
  state.counters["write_calls"] = static_cast<double>(writeCalls() - writes);
  state.counters["settings_written"] = fs::exists(home.settingsFile()) != existed;
}
BENCHMARK(BM_ApplyAt30PerSecond)->UseManualTime()->Iterations(90)->Unit(benchmark::kMicrosecond);

// One Save of the default settings: check, engine, file (synced), memory, event.
void BM_SaveDefaults(benchmark::State& state) {
  Home home;
  auto a = service();
  if (!a->ServiceStartup()) return state.SkipWithError("start-up failed");
  settled(*a);
  const settings::Settings s = settings::Default();
  for (auto _ : state) {
    if (!a->Save(s)) return state.SkipWithError("Save failed");
  }
}
BENCHMARK(BM_SaveDefaults)->Unit(benchmark::kMicrosecond);

// One event down the whole alert road with 50 rules: engine, history, history.json, event.
void BM_AlertRoad50Rules(benchmark::State& state) {
  Home home;
  auto a = service();
  if (!a->ServiceStartup()) return state.SkipWithError("start-up failed");
  settled(*a);
  settings::Settings s = a->Settings();
  s.Alerts = bench::FiftyRules();
  s.Developer = true;  // the first alert's settings save is not part of the road
  if (!a->Save(s)) return state.SkipWithError("Save failed");
  alert::Event ev;
  ev.Source = "cli";
  ev.Name = "build.25";
  for (auto _ : state) {
    auto played = a->alerted(ev);
    if (played.size() != 1) return state.SkipWithError("the rule did not play");
  }
}
BENCHMARK(BM_AlertRoad50Rules)->Unit(benchmark::kMicrosecond);

// From ServiceStartup to every connection step done, with the simulated keyboard.
void BM_StartupToEngineRunning(benchmark::State& state) {
  Home home;
  for (auto _ : state) {
    auto a = service();
    if (!a->ServiceStartup()) return state.SkipWithError("start-up failed");
    settled(*a);
    state.PauseTiming();
    if (!a->ServiceShutdown()) return state.SkipWithError("shut-down failed");
    a.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_StartupToEngineRunning)->Unit(benchmark::kMillisecond)->Iterations(10);

// Resident memory of the running service without a window, after 3 s of the frame loop.
void BM_ResidentMemory(benchmark::State& state) {
  Home home;
  auto a = service();
  if (!a->ServiceStartup()) return state.SkipWithError("start-up failed");
  settled(*a);
  for (auto _ : state) std::this_thread::sleep_for(3s);
  std::ifstream statm("/proc/self/statm");
  long pages = 0, resident = 0;
  statm >> pages >> resident;
  state.counters["resident_MB"] = static_cast<double>(resident) * ::sysconf(_SC_PAGESIZE) / (1024.0 * 1024.0);
}
BENCHMARK(BM_ResidentMemory)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
