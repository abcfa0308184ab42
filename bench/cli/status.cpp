// A whole `glintry-pro status` as a process, from start to exit, against a running control server.
// Each repetition is one process; the median is the figure to watch (goal: under 5 ms).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "support/control_server.h"
#include "support/files.h"

extern char** environ;

namespace {

constexpr std::string_view kStatus =
    R"({"data":{"on":true,"keyboard":"Moonlander","steps":[{"id":"keyboard","label":"Keyboard","state":"done"}],)"
    R"("plays":"music","bars":"music","typing":false,"countdown":{"remaining":0,"length":0},)"
    R"("focus":{"phase":"work","remaining":1200,"length":1500},"playing":[],"services":[]}})";

void StatusProcess(benchmark::State& state) {
  glintry::testing::TempFolder dir("glintry-bench-status");
  ::setenv("XDG_RUNTIME_DIR", dir.path().c_str(), 1);
  auto server = glintry::testing::ControlServer::Start((dir / "glintry-pro.sock").string());
  if (!server) {
    state.SkipWithError("no control server");
    return;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  char program[] = GLINTRY_CLI_PATH;
  char word[] = "status";
  char* argv[] = {program, word, nullptr};
  double cpu = 0;
  for (auto _ : state) {
    server->Push(std::string(kStatus));
    pid_t pid = 0;
    if (posix_spawn(&pid, program, &actions, nullptr, argv, environ) != 0) {
      state.SkipWithError("can't start the program");
      break;
    }
    int status = 0;
    rusage usage{};
    ::wait4(pid, &status, 0, &usage);
    // The child's own processor time, which a busy machine inflates less than the wall time.
    cpu += usage.ru_utime.tv_sec * 1e3 + usage.ru_utime.tv_usec / 1e3 + usage.ru_stime.tv_sec * 1e3 +
           usage.ru_stime.tv_usec / 1e3;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      state.SkipWithError("status failed");
      break;
    }
  }
  posix_spawn_file_actions_destroy(&actions);
  state.counters["child_cpu_ms"] = benchmark::Counter(cpu, benchmark::Counter::kAvgIterations);
}
BENCHMARK(StatusProcess)
    ->Iterations(1)
    ->Repetitions(50)
    ->ReportAggregatesOnly(true)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
