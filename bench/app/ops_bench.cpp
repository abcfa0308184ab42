// The service's status roads: the devices record while the keyboard comes through OpenRGB (no dial
// of its own), building the diagnostics report, and what the once-a-second watches cost while no
// window listens.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/resource.h>

#include <filesystem>
#include <thread>

#include "app/app.h"
#include "app/headless.h"
#include "base/log.h"
#include "engine/fake.h"
#include "home.h"
#include "openrgb/sim/sim.h"
#include "settings/file.h"

namespace {

using namespace glintry;
using namespace std::chrono_literals;
namespace fs = std::filesystem;
using bench::Home;

// Each benchmark passes its own device hook, so one can swap just the audio capture while the
// others install the simulated keyboard.
std::unique_ptr<app::App> service(std::function<void(engine::Engine&)> devices) {
  return std::make_unique<app::App>(app::Options{.shell = std::make_shared<app::HeadlessShell>(),
                                                 .version = "bench",
                                                 .log = {},
                                                 .devices = std::move(devices)});
}

// Polls the connection steps once a millisecond and returns when none is pending or running. An
// empty list counts as not settled, since the steps may not have been listed yet. The wait is
// bounded: after 30000 polls, about 30 s, it returns whatever the state.
void waitSettled(app::App& a) {
  for (int i = 0; i < 30000; ++i) {
    bool running = false;
    auto steps = a.Steps();
    for (const auto& s : steps) running |= s.State == engine::Pending || s.State == engine::Running;
    if (!running && !steps.empty()) return;
    std::this_thread::sleep_for(1ms);
  }
}

void BM_DevicesThroughOpenRGB(benchmark::State& state) {
  // Declared before the simulator and the service, so it is destroyed last and the folders outlive
  // both.
  Home home;
  auto srv = openrgb::sim::Server::Start({openrgb::sim::Keyboard104("Bench Keyboard")});
  if (!srv) {
    state.SkipWithError(srv.error().Message().c_str());
    return;
  }
  // The simulator's address goes into the settings file before the service is created, so that
  // start-up can find it there.
  settings::Settings s = settings::Default();
  s.Equaliser.Keyboard = "openrgb";
  s.Equaliser.OpenRGB = (*srv)->Addr();
  (void)settings::Save(home.settingsFile().string(), s);
  auto a = service([](engine::Engine& e) {
    // Only the audio side is replaced, by silence. The keyboard still takes the OpenRGB road this
    // benchmark measures.
    e.SetCapture([](const std::string&, engine::SampleFn) -> Result<std::shared_ptr<engine::AudioSource>> {
      return std::make_shared<engine::Silence>();
    });
  });
  (void)a->ServiceStartup();
  waitSettled(*a);
  for (auto _ : state) benchmark::DoNotOptimize(a->Devices());
  // Turns a run in which the keyboard never arrived into an error, so its timing is not mistaken
  // for this road's.
  if (!a->Devices().OpenRGB.Running) state.SkipWithError("the keyboard did not come through OpenRGB");
}
BENCHMARK(BM_DevicesThroughOpenRGB)->Unit(benchmark::kMicrosecond);

void BM_DiagnosticsReport(benchmark::State& state) {
  Home home;
  auto a = service([](engine::Engine& e) { e.UseFake(""); });
  (void)a->ServiceStartup();
  waitSettled(*a);
  for (int i = 0; i < 200; ++i) log::Printf("a log line %d for the report's tail", i);
  for (auto _ : state) benchmark::DoNotOptimize(a->Diagnostics());
}
BENCHMARK(BM_DiagnosticsReport)->Unit(benchmark::kMillisecond);

// User plus system time of all the process's threads, in seconds: 1 s and 500000 µs give 1.5.
double cpuSeconds() {
  rusage u{};
  ::getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// The process's CPU over five seconds of a running service with typing and a focus phase playing
// and no window loaded: the watches' events are dropped before they are built.
void BM_WatchesWithNobodyListening(benchmark::State& state) {
  Home home;
  settings::Settings s = settings::Default();
  s.Plays = "typing";
  (void)settings::Save(home.settingsFile().string(), s);
  auto a = service([](engine::Engine& e) { e.UseFake(""); });
  (void)a->ServiceStartup();
  waitSettled(*a);
  a->StartFocus();
  for (auto _ : state) {
    // The divisor must match the sleep: 0.05 s of CPU over 5 s gives 1 percent. Several busy
    // threads can exceed 100.
    const double before = cpuSeconds();
    std::this_thread::sleep_for(5s);
    state.counters["cpu_percent"] = (cpuSeconds() - before) / 5 * 100;
  }
}
BENCHMARK(BM_WatchesWithNobodyListening)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
