// Round trips of the control socket to a running service on the simulated keyboard: `status`
// alone and among 64 busy clients (median and 99th percentile), 10,000 connections one after
// another, and 64 clients sending 500 mixed requests each.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>
#include <vector>

#include "app/app.h"
#include "app/headless.h"
#include "base/json.h"
#include "base/log.h"
#include "control/client.h"
#include "engine/fake.h"

namespace {

using namespace glintry;
using namespace std::chrono_literals;
using control::testing::Call;
namespace fs = std::filesystem;

class Quiet : public log::Sink {
 public:
  void Write(std::string_view) override {}
};

// A started service in a home of temporary XDG folders, removed afterwards.
class Running {
 public:
  // The folders and the XDG variables must be in place before the service starts, since it takes
  // its settings, cache and socket paths from them. The result of the start is kept in `ok_`
  // because a constructor can't return it; each benchmark checks it before measuring.
  Running() {
    std::string pattern = (fs::temp_directory_path() / "glintry-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) != nullptr) home_ = pattern;
    fs::create_directories(home_ / "run");
    // The XDG convention asks for a runtime folder that only its owner can enter, which is mode
    // 0700.
    fs::permissions(home_ / "run", fs::perms::owner_all);
    ::setenv("XDG_CONFIG_HOME", (home_ / "config").c_str(), 1);
    ::setenv("XDG_CACHE_HOME", (home_ / "cache").c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", (home_ / "run").c_str(), 1);
    log::SetSinks({std::make_shared<Quiet>()}, log::Stamp::kNone);
    app_ = std::make_unique<app::App>(app::Options{
        .shell = std::make_shared<app::HeadlessShell>(),
        .devices = [](engine::Engine& e) { e.UseFake("Bench Keyboard"); },
    });
    ok_ = app_->ServiceStartup().has_value();
  }
  ~Running() {
    // The service goes first, while its folders still exist. Left to the member's own destruction,
    // it would end only after they had been removed.
    app_.reset();
    std::error_code ec;
    fs::remove_all(home_, ec);
  }
  bool ok() const { return ok_; }
  std::string socket() const { return (home_ / "run" / "glintry-pro.sock").string(); }
  fs::path history() const { return home_ / "config" / "glintry-pro" / "history.json"; }

 private:
  fs::path home_;
  std::unique_ptr<app::App> app_;
  bool ok_ = false;
};

// Accepts exactly one line that parses as a JSON object without an "error" key. The order of the
// tests matters: the value is looked into only once parsing has succeeded.
bool wellFormed(const std::vector<std::string>& lines) {
  if (lines.size() != 1) return false;
  auto v = json::Parse(lines[0]);
  return v && v->type == json::Value::Type::kObject && v->Find("error") == nullptr;
}

// Takes its own copy to sort. With 2000 samples the median is the element at index 1000 and the
// 99th percentile the one at 1980. Without samples no counter is set.
void percentiles(benchmark::State& state, std::vector<double> us) {
  if (us.empty()) return;
  std::sort(us.begin(), us.end());
  state.counters["median_us"] = us[us.size() / 2];
  state.counters["p99_us"] = us[std::min(us.size() - 1, us.size() * 99 / 100)];
}

// Round trips of `request` among busy `status` clients: connect, request, every answer line, the
// server's close.
void roundTrips(benchmark::State& state, const char* request, int busyClients) {
  Running r;
  if (!r.ok()) return state.SkipWithError("start-up failed");
  // Declared before the threads that read it, so it outlives them on every way out of the
  // function.
  std::atomic<bool> done{false};
  std::vector<std::jthread> busy;
  for (int i = 0; i < busyClients; ++i) {
    busy.emplace_back([&] {
      while (!done.load()) Call(r.socket(), "{\"cmd\":\"status\"}\n");
    });
  }
  std::vector<double> us;
  int bad = 0;
  for (auto _ : state) {
    // Only the call is timed. The bookkeeping after it stays out, because the benchmarks that use
    // this function register with manual time.
    auto began = std::chrono::steady_clock::now();
    auto lines = Call(r.socket(), request);
    auto took = std::chrono::duration<double>(std::chrono::steady_clock::now() - began);
    state.SetIterationTime(took.count());
    us.push_back(took.count() * 1e6);
    // Only the number of lines is checked, so a one-line error answer counts as good. The
    // benchmark with the unknown command relies on that.
    bad += lines.size() != 1;
  }
  // The flag must be set before `clear`, which joins the threads; the other way round the join
  // would never end. The load thus lasts until the final timed call is done.
  done.store(true);
  busy.clear();
  percentiles(state, std::move(us));
  state.counters["bad_answers"] = bad;
}

void BM_StatusAlone(benchmark::State& state) { roundTrips(state, "{\"cmd\":\"status\"}\n", 0); }
BENCHMARK(BM_StatusAlone)->UseManualTime()->Iterations(2000)->Unit(benchmark::kMicrosecond);

// The same road with a command that nobody knows: the server's own share of a round trip.
void BM_UnknownAlone(benchmark::State& state) { roundTrips(state, "{\"cmd\":\"nothing\"}\n", 0); }
BENCHMARK(BM_UnknownAlone)->UseManualTime()->Iterations(2000)->Unit(benchmark::kMicrosecond);

// 63 busy clients and the measuring one make 64.
void BM_StatusAmong64Clients(benchmark::State& state) { roundTrips(state, "{\"cmd\":\"status\"}\n", 63); }
BENCHMARK(BM_StatusAmong64Clients)->UseManualTime()->Iterations(2000)->Unit(benchmark::kMicrosecond);

// When it counts /proc/self/fd, the descriptor of the open folder itself is included. That happens
// both before and after, so it cancels out in the difference.
size_t entries(const char* dir) {
  size_t n = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir)) ++n;
  return n;
}

// 10,000 connections one after another; what the process holds afterwards compared with before.
void BM_TenThousandConnections(benchmark::State& state) {
  Running r;
  if (!r.ok()) return state.SkipWithError("start-up failed");
  // One call before the baseline, so that whatever the first connection sets up for good is not
  // reported as left over. The pause gives the server time to finish with that connection.
  Call(r.socket(), "{\"cmd\":\"status\"}\n");
  std::this_thread::sleep_for(100ms);
  const size_t fds = entries("/proc/self/fd");
  const size_t tasks = entries("/proc/self/task");
  int bad = 0;
  for (auto _ : state) {
    for (int i = 0; i < 10000; ++i) bad += Call(r.socket(), "{\"cmd\":\"status\"}\n").size() != 1;
  }
  std::this_thread::sleep_for(100ms);
  state.counters["bad_answers"] = bad;
  // Both counts become doubles before the subtraction, since an unsigned difference would wrap
  // round if fewer were open than before.
  state.counters["fds_left"] = static_cast<double>(entries("/proc/self/fd")) - static_cast<double>(fds);
  state.counters["tasks_left"] = static_cast<double>(entries("/proc/self/task")) - static_cast<double>(tasks);
}
BENCHMARK(BM_TenThousandConnections)->Iterations(1)->Unit(benchmark::kMillisecond);

// One lit key that flashes, as a request line.
constexpr const char* kLight =
    R"({"cmd":"light","args":{"keys":"esc","colour":"red","seconds":1,"effect":"flash"}})"
    "\n";

// 64 clients, 500 mixed requests each.
void BM_SixtyFourClientsMixed(benchmark::State& state) {
  Running r;
  if (!r.ok()) return state.SkipWithError("start-up failed");
  const char* requests[] = {
      "{\"cmd\":\"status\"}\n",
      "{\"cmd\":\"alert\",\"args\":{\"name\":\"agent.done\"}}\n",
      kLight,
      "{\"cmd\":\"off\"}\n",
      "{\"cmd\":\"on\"}\n",
  };
  // Atomic because all 64 client threads add to it.
  std::atomic<int> bad{0};
  for (auto _ : state) {
    // Lives inside the loop, so its threads are joined at the end of the iteration and the
    // measured time reaches to the last client's last answer.
    std::vector<std::jthread> clients;
    for (int c = 0; c < 64; ++c) {
      clients.emplace_back([&, c] {
        // Each client starts at a different place in the list, so different commands meet at the
        // server: client 7 at step 4 sends entry (7 + 4) % 5 = 1, the alert. Over 500 steps a
        // client sends each of the five 100 times. The 5 must match the length of `requests`.
        for (int i = 0; i < 500; ++i) bad += !wellFormed(Call(r.socket(), requests[(c + i) % 5]));
      });
    }
  }
  state.counters["bad_answers"] = bad.load();
  // The library divides a rate by the elapsed time: 32000 requests in 2 s show as 16000 per
  // second.
  state.counters["requests_per_s"] = benchmark::Counter(64 * 500, benchmark::Counter::kIsRate);
  // Read after all clients have finished but with the service still running. The counter is 1 if
  // the history the alerts left behind parses as JSON, and 0 if it does not.
  std::ifstream in(r.history());
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  state.counters["history_valid"] = json::Parse(text).has_value();
}
BENCHMARK(BM_SixtyFourClientsMixed)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
