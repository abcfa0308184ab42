// Whole-process cost of engine mode: CPU seconds and peak memory of `glintry-pro-cli engine -test`
// playing the 30-second test music on the OpenRGB simulator.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "openrgb/sim/sim.h"

namespace {

namespace fs = std::filesystem;

void EngineModeTestMusic(benchmark::State& state) {
  // The process id in the name keeps benchmarks that run at the same time out of each other's
  // folder.
  auto dir = fs::temp_directory_path() / ("glintry-bench-" + std::to_string(::getpid()));
  fs::create_directories(dir / "glintry-pro");
  auto server = glintry::openrgb::sim::Server::Start(
      {glintry::openrgb::sim::Keyboard104("Simulated Keyboard")}, {.port = 0, .keep = false});
  if (!server) {
    state.SkipWithError(server.error().Message().c_str());
    return;
  }
  // Written before the child starts, with the address asked of the running server because the
  // requested port was 0.
  std::ofstream(dir / "glintry-pro" / "settings.json")
      << "{\"equaliser\": {\"openrgb\": \"" << (*server)->Addr() << "\"}}\n";
  for (auto _ : state) {
    pid_t pid = ::fork();
    if (pid == 0) {
      ::setenv("XDG_CONFIG_HOME", dir.c_str(), 1);
      ::setenv("PULSE_SERVER", (dir / "no-such-pulse").c_str(), 1);
      // The child's output is discarded. If `execl` fails, the child exits with 127, which the
      // status check below reports as a failed run.
      int null = ::open("/dev/null", O_WRONLY);
      ::dup2(null, 1);
      ::dup2(null, 2);
      ::execl(GLINTRY_CLI_PATH, GLINTRY_CLI_PATH, "engine", "-test", nullptr);
      ::_exit(127);
    }
    int status = 0;
    // `wait4` returns the usage of this one child, so the simulator's work in the parent is not
    // counted in CPU or memory.
    rusage usage{};
    ::wait4(pid, &status, 0, &usage);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) state.SkipWithError("engine mode failed");
    double cpu = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                 static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    state.counters["cpu_seconds"] = cpu;
    // Linux gives `ru_maxrss` in KiB: 51200 becomes 50 MiB.
    state.counters["peak_rss_MiB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
    // Read from the server, which outlives the loop, so with the single iteration set below it
    // covers one run.
    state.counters["bytes_to_keyboard"] = static_cast<double>((*server)->BytesReceived());
  }
  fs::remove_all(dir);
}
BENCHMARK(EngineModeTestMusic)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
