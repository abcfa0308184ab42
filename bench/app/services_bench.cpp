// The memory and threads that 50 connected web-hook services cost the running service. The test
// relay runs in a child process so that only the service's side is counted.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "app/app.h"
#include "app/headless.h"
#include "base/log.h"
#include "engine/fake.h"
#include "support/relay_server.h"

namespace {

using namespace glintry;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr int kServices = 50;

class Quiet : public log::Sink {
 public:
  void Write(std::string_view) override {}
};

// The test relay in a child process, ended with this value.
class ChildRelay {
 public:
  // Two pipes link the processes: the child sends the relay's base address and a newline through
  // `out`, and `hold` keeps the child alive until the parent closes it. If a pipe can't be made,
  // the base stays empty and the benchmark is skipped.
  ChildRelay() {
    int out[2];
    int hold[2];
    if (::pipe(out) != 0 || ::pipe(hold) != 0) return;
    // The relay is built after the fork, so its memory and threads belong to the child and stay
    // out of the parent's figures.
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(out[0]);
      ::close(hold[1]);
      {
        // The inner scope destroys the server before `_exit`, which runs no destructors.
        testing::RelayServer server;
        std::string base = server.Base() + "\n";
        (void)!::write(out[1], base.data(), base.size());
        char c;
        // The parent never writes here, so the read blocks until the parent's end closes and then
        // returns 0. The child must have closed its own copy of `hold[1]`, or that end of file
        // would never come.
        while (::read(hold[0], &c, 1) > 0) {
        }
      }
      ::_exit(0);
    }
    ::close(out[1]);
    ::close(hold[0]);
    hold_ = hold[1];
    char c;
    while (::read(out[0], &c, 1) == 1 && c != '\n') base_ += c;
    ::close(out[0]);
  }
  // Closing the pipe first is what lets the child leave its loop; waiting before closing would
  // block forever.
  ~ChildRelay() {
    ::close(hold_);
    if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
  }
  const std::string& Base() const { return base_; }

 private:
  pid_t pid_ = -1;
  int hold_ = -1;
  std::string base_;
};

// The second field of statm is the resident size in pages: 2560 pages of 4096 bytes give 10 MB.
double residentMB() {
  std::ifstream statm("/proc/self/statm");
  long pages = 0;
  long resident = 0;
  statm >> pages >> resident;
  return static_cast<double>(resident) * static_cast<double>(::sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

// Linux lists one entry per thread of the process in this folder.
int threads() {
  int n = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator("/proc/self/task")) ++n;
  return n;
}

// Resident memory and threads of the service before and after 50 services have connected.
void BM_FiftyServicesConnected(benchmark::State& state) {
  // Comes first so that the fork happens before this benchmark starts the service and its threads.
  ChildRelay relay;
  std::string pattern = (fs::temp_directory_path() / "glintry-bench-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr || relay.Base().empty()) {
    state.SkipWithError("no home or no relay");
    return;
  }
  const fs::path home = pattern;
  ::setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
  ::setenv("XDG_CACHE_HOME", (home / "cache").c_str(), 1);
  ::setenv("RELAY_SERVER", relay.Base().c_str(), 1);
  log::SetSinks({std::make_shared<Quiet>()}, log::Stamp::kNone);
  for (auto _ : state) {
    auto shell = std::make_shared<app::HeadlessShell>();
    app::App a(
        app::Options{.shell = shell, .devices = [](engine::Engine& e) { e.UseFake("Moonlander Mark I"); }});
    (void)a.ServiceStartup();
    std::this_thread::sleep_for(1s);  // the engine's start-up settles
    const double before = residentMB();
    const int threadsBefore = threads();
    for (int i = 0; i < kServices; ++i) (void)a.AddService("webhook");
    // Counts the services that report themselves connected. The loop below polls it every 10 ms
    // until all 50 do, so the second measurement never covers a partly connected set.
    auto connected = [&] {
      auto l = a.Services();
      return std::count_if(l.begin(), l.end(),
                           [](const app::ServiceStatus& s) { return s.State == "connected"; });
    };
    while (connected() < kServices) std::this_thread::sleep_for(10ms);
    std::this_thread::sleep_for(1s);
    state.counters["resident_MB_before"] = before;
    state.counters["resident_MB_50_services"] = residentMB();
    // Growth shared among the services: 5 MB more for 50 services is 5 * 1024 / 50 = 102.4 KB
    // each.
    state.counters["resident_KB_per_service"] = (residentMB() - before) * 1024.0 / kServices;
    state.counters["threads_added"] = threads() - threadsBefore;
    (void)a.ServiceShutdown();
  }
  std::error_code ec;
  fs::remove_all(home, ec);
}
BENCHMARK(BM_FiftyServicesConnected)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
