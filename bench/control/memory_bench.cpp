// What the application keeps of the memory its clients made it take: its resident size before, at
// the end of, and a while after requests over the size cap and `watch` streams that never read
// while large events come. Each case runs in a fresh child process, so one case's heap doesn't
// carry into the next and a figure is the process's own.
#include <benchmark/benchmark.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <fstream>
#include <memory>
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

// The figures a child sends back, in KiB.
struct Figures {
  double before = 0;  // after start-up and a first request
  double burst = 0;   // as the burst ends, before the app has settled
  double after = 0;   // once the clients are gone and the app has settled
};

// How long the app is given after a burst before its size is read.
constexpr auto kSettle = 3s;
constexpr int kStreams = 16;         // the most `watch` streams the app serves at once
constexpr int kEventKiB = 48;        // one event's size, as a settings file with many rules gives
constexpr int kEventsPerRound = 64;  // what the app's queue of a stream held by count alone

double residentKiB() {
  std::ifstream in("/proc/self/statm");
  long pages = 0, resident = 0;
  in >> pages >> resident;
  return static_cast<double>(resident) * static_cast<double>(::sysconf(_SC_PAGESIZE)) / 1024;
}

// A started headless app with its socket in the home's runtime folder.
class Running {
 public:
  explicit Running(const bench::Home& home) {
    bench::fs::create_directories(home.path() / "run");
    ::setenv("XDG_RUNTIME_DIR", (home.path() / "run").c_str(), 1);
    app_ = std::make_unique<app::App>(app::Options{.shell = std::make_shared<app::HeadlessShell>(),
                                                   .devices = [](engine::Engine& e) { e.UseFake("Bench"); }});
    ok_ = app_->ServiceStartup().has_value();
    if (ok_) app_->PageLoaded();
    sock_ = (home.path() / "run" / "glintry-pro.sock").string();
  }
  ~Running() {
    if (ok_) (void)app_->ServiceShutdown();
  }
  bool ok() const { return ok_; }
  app::App& app() { return *app_; }
  const std::string& sock() const { return sock_; }

 private:
  std::unique_ptr<app::App> app_;
  bool ok_ = false;
  std::string sock_;
};

// Starts an app, runs `burst` against it (which notes the size at its height), and reads the
// app's size before and once it has settled.
template <class F>
Figures measure(F burst) {
  bench::Home home;
  Running app(home);
  Figures f;
  if (!app.ok()) return f;
  Call(app.sock(), "{\"cmd\":\"status\"}\n");
  f.before = residentKiB();
  burst(app, f);
  std::this_thread::sleep_for(kSettle);
  f.after = residentKiB();
  return f;
}

// `requests` requests of `mib` MiB each, one after another; each is refused at the size cap.
void cutRequests(Running& app, Figures& f, int mib, int requests) {
  // Written a piece at a time, so the client's own buffer doesn't count in the figures.
  const std::string piece(64 << 10, 'a');
  for (int i = 0; i < requests; ++i) {
    Client c(app.sock());
    bool writing = c.Write("{\"cmd\":\"status\",\"args\":\"");
    for (int n = 0; writing && n < mib * 16; ++n) writing = c.Write(piece);  // the app stops at its cap
    c.Lines();
    f.burst = std::max(f.burst, residentKiB());
  }
}

// `kStreams` watches whose clients never read while `rounds` rounds of large events come; then
// the clients go.
void stuckWatches(Running& app, Figures& f, int rounds) {
  std::vector<std::unique_ptr<Client>> watchers;
  for (int i = 0; i < kStreams; ++i) {
    auto c = std::make_unique<Client>(app.sock());
    int small = 4096;
    ::setsockopt(c->fd(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    c->Write("{\"cmd\":\"watch\",\"args\":{\"only\":[\"test\"]}}\n");
    watchers.push_back(std::move(c));
  }
  // Until every stream is in place: its first event comes back.
  for (auto& c : watchers) {
    for (int i = 0; i < 500 && !c->Line(10ms); ++i) app.app().UI()->Emit("test", "\"probe\"");
  }
  const std::string event = "\"" + std::string(size_t(kEventKiB) << 10, 'e') + "\"";
  for (int r = 0; r < rounds; ++r) {
    for (int i = 0; i < kEventsPerRound; ++i) app.app().UI()->Emit("test", event);
    f.burst = std::max(f.burst, residentKiB());
  }
}

// Runs `measure` in a child process and reads its figures back through a pipe.
template <class F>
bool inChild(F measure, Figures& out) {
  std::array<int, 2> fds{};
  if (::pipe(fds.data()) != 0) return false;
  pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    Figures f = measure();
    [[maybe_unused]] auto n = ::write(fds[1], &f, sizeof f);
    ::_exit(0);
  }
  ::close(fds[1]);
  auto n = ::read(fds[0], &out, sizeof out);
  ::close(fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return n == static_cast<ssize_t>(sizeof out) && out.before > 0;
}

void report(benchmark::State& state, const Figures& f) {
  state.counters["before_KiB"] = f.before;
  state.counters["burst_KiB"] = f.burst;
  state.counters["after_KiB"] = f.after;
  state.counters["kept_KiB"] = f.after - f.before;
}

void requestsOverTheCap(benchmark::State& state) {
  const int mib = static_cast<int>(state.range(0));
  Figures f;
  for (auto _ : state) {
    if (!inChild([mib] { return measure([mib](Running& app, Figures& f) { cutRequests(app, f, mib, 4); }); },
                 f))
      return state.SkipWithError("the child failed");
  }
  report(state, f);
}

void watchesThatNeverRead(benchmark::State& state) {
  const int rounds = static_cast<int>(state.range(0));
  Figures f;
  for (auto _ : state) {
    if (!inChild(
            [rounds] {
              return measure([rounds](Running& app, Figures& f) { stuckWatches(app, f, rounds); });
            },
            f))
      return state.SkipWithError("the child failed");
  }
  report(state, f);
}

BENCHMARK(requestsOverTheCap)->ArgName("MiB")->Arg(5)->Arg(64)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(watchesThatNeverRead)->ArgName("rounds")->Arg(4)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
