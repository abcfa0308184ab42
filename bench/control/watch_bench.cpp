// `status` round trips while other clients switch the lights off and on 10,000 times, with and
// without a `watch` client that never reads: the latency (median, 99th percentile), how much the
// process grew, and whether the stuck stream was ended by its write deadline.
#include <benchmark/benchmark.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <thread>
#include <vector>

#include "../app/home.h"
#include "app/app.h"
#include "app/headless.h"
#include "control/client.h"
#include "engine/fake.h"

namespace {

using namespace glintry;
using namespace std::chrono_literals;
using control::testing::Call;
using control::testing::Client;

// Each round is two calls, `off` then `on`, so the flood sends 20,000 requests one after another.
constexpr int kRounds = 10000;

// Resident memory of the process in KiB.
double residentKiB() {
  // The second field of statm is the resident size in pages: 5,000 pages of 4,096 bytes give
  // 20,000 KiB. If the file can't be read, the result is 0.
  std::ifstream in("/proc/self/statm");
  long pages = 0, resident = 0;
  in >> pages >> resident;
  return static_cast<double>(resident) * static_cast<double>(::sysconf(_SC_PAGESIZE)) / 1024;
}

void statusBesideOffOn(benchmark::State& state) {
  const bool stuck = state.range(0) != 0;
  bench::Home home;
  // The folder and the variable are set before the app is made, and `sock` below is built from the
  // same folder.
  bench::fs::create_directories(home.path() / "run");
  ::setenv("XDG_RUNTIME_DIR", (home.path() / "run").c_str(), 1);
  app::App a(app::Options{.shell = std::make_shared<app::HeadlessShell>(),
                          .devices = [](engine::Engine& e) { e.UseFake("Bench Keyboard"); }});
  if (!a.ServiceStartup()) return state.SkipWithError("start-up failed");
  a.PageLoaded();
  const std::string sock = (home.path() / "run" / "glintry-pro.sock").string();
  // A first request goes before the baseline, so what it sets up once isn't counted as growth.
  Call(sock, "{\"cmd\":\"status\"}\n");
  const double before = residentKiB();

  std::unique_ptr<Client> watcher;
  if (stuck) {
    watcher = std::make_unique<Client>(sock);
    // A small receive buffer fills early, so unread events soon back up on the app's side instead
    // of in the kernel.
    int small = 4096;
    ::setsockopt(watcher->fd(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    watcher->Write("{\"cmd\":\"watch\",\"args\":{\"only\":[\"paused\"]}}\n");
  }
  std::atomic<bool> flooding{true};
  std::jthread flood([&] {
    for (int i = 0; i < kRounds; ++i) {
      Call(sock, "{\"cmd\":\"off\"}\n");
      Call(sock, "{\"cmd\":\"on\"}\n");
    }
    flooding.store(false);
  });

  std::vector<double> us;
  for (auto _ : state) {
    auto began = std::chrono::steady_clock::now();
    auto lines = Call(sock, "{\"cmd\":\"status\"}\n");
    auto took = std::chrono::duration<double>(std::chrono::steady_clock::now() - began);
    // Only the call itself is timed; the bookkeeping around it stays out because the benchmark
    // uses manual time.
    state.SetIterationTime(took.count());
    us.push_back(took.count() * 1e6);
    if (lines.size() != 1) state.SkipWithError("a status went unanswered");
  }
  // The flood may outlast the 500 status calls, so growth is read only after its last request.
  flood.join();
  state.counters["grew_KiB"] = residentKiB() - before;
  if (watcher) {
    // POLLRDHUP reports that the app closed its end even while unread events wait, so the client
    // still needn't read. The wait ends after 15 s, and the counter is then 0.
    pollfd p{watcher->fd(), POLLRDHUP, 0};
    state.counters["stream_ended"] = ::poll(&p, 1, 15000) == 1 && (p.revents & POLLRDHUP) != 0;
  }
  std::sort(us.begin(), us.end());
  // With 500 sorted samples the median is us[250] and the 99th percentile us[495].
  state.counters["median_us"] = us[us.size() / 2];
  state.counters["p99_us"] = us[std::min(us.size() - 1, us.size() * 99 / 100)];
  (void)a.ServiceShutdown();
}

BENCHMARK(statusBesideOffOn)
    ->ArgName("stuck_watch")
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Iterations(500)
    ->Unit(benchmark::kMicrosecond);

}  // namespace
