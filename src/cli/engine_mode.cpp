// Engine mode: the lighting engine in this process, with the app's saved settings and without the app.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <csignal>
#include <memory>
#include <ostream>
#include <stop_token>
#include <thread>

#include "base/posix.h"
#include "cli/frame.h"
#include "cli/terminal.h"
#include "engine/engine.h"
#include "settings/file.h"

namespace glintry::cli {
namespace {

constexpr std::string_view kHideCursor = "\x1b[?25l";
constexpr std::string_view kShowCursor = "\x1b[?25h\n";
constexpr auto kEndless = std::chrono::milliseconds(-1);

std::atomic<int> signalPipe{-1};

extern "C" void onSignal(int) {
  int fd = signalPipe.load();
  if (fd >= 0) {
    char b = 1;
    // Only async-signal-safe calls here: no wrapper that builds an error message.
    [[maybe_unused]] ssize_t n = ::write(fd, &b, 1);
  }
}

// A stop that SIGINT or SIGTERM also requests, until destroyed; the old handlers come back then.
class SignalStop {
 public:
  SignalStop() {
    auto fds = posix::Pipe(O_CLOEXEC | O_NONBLOCK);
    if (!fds) return;
    fds_ = std::move(*fds);
    signalPipe.store(fds_[1].get());
    struct sigaction sa {};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, &oldInt_);
    sigaction(SIGTERM, &sa, &oldTerm_);
    // Blocks until a signal's byte arrives or the destructor writes its own; no waking meanwhile.
    watcher_ = std::jthread([this, stop = stop_](std::stop_token quit) mutable {
      pollfd p{fds_[0].get(), POLLIN, 0};
      auto ready = posix::Poll({&p, 1}, kEndless);
      if (ready && *ready > 0 && !quit.stop_requested()) stop.request_stop();
    });
  }
  ~SignalStop() {
    if (!fds_[0]) return;
    watcher_.request_stop();
    char b = 0;
    [[maybe_unused]] ssize_t n = ::write(fds_[1].get(), &b, 1);
    watcher_.join();
    sigaction(SIGINT, &oldInt_, nullptr);
    sigaction(SIGTERM, &oldTerm_, nullptr);
    signalPipe.store(-1);
  }
  SignalStop(const SignalStop&) = delete;
  SignalStop& operator=(const SignalStop&) = delete;
  std::stop_source Source() const { return stop_; }

 private:
  std::stop_source stop_;
  std::array<posix::Fd, 2> fds_;
  struct sigaction oldInt_ {};
  struct sigaction oldTerm_ {};
  std::jthread watcher_;
};

// Runs a function when it goes out of scope.
template <class F>
struct Defer {
  F f;
  ~Defer() { f(); }
};
template <class F>
Defer(F) -> Defer<F>;

}  // namespace

Status RunEngine(Console& console, const std::vector<std::string>& args) {
  FlagSet set("glintry-pro engine", console.err);
  bool& preview = set.Bool("preview", false, "draw the bars in the terminal too");
  bool& test = set.Bool("test", false, "play the 30-second test signal instead of listening, then exit");
  set.SetUsage([&] {
    console.err << "usage: glintry-pro engine [-preview] [-test]\n"
                   "  run the engine here, with the app's saved settings and without the app\n";
    set.PrintDefaults();
  });
  // Flags come first here: the arguments are not reordered.
  TRY(set.Parse(args));

  const std::string path = TRY(settings::Path());
  settings::Loaded loaded = settings::Load(path);
  if (loaded.error) return Fail(*loaded.error);

  auto sink = std::make_shared<Terminal>(preview, console.out, console.err);
  engine::Engine eng(loaded.settings.Keyboard(), sink);
  eng.SetMaps(loaded.settings.Maps);
  // Without -preview nobody sees the preview: the engine doesn't render it.
  eng.SetSeen(preview);
  if (auto st = eng.Start(); !st) {
    // The test music needs no audio: with -test a source that cannot be opened does not end
    // engine mode (its failed step is already printed).
    bool onlyAudio = test;
    for (const auto& step : eng.Steps()) {
      if (step.State == engine::Failed && step.ID != "audio") onlyAudio = false;
    }
    if (!onlyAudio) return st;
  }
  Defer quit{[&] { eng.Quit(); }};

  SignalStop signals;  // handed back after the cursor is shown again
  std::stop_source stop = signals.Source();
  Defer restore{[&] {
    if (preview) {
      console.out << kShowCursor;
      console.out.flush();
    }
  }};
  if (preview) {
    console.out << kHideCursor;
    console.out.flush();
  }
  if (test) {
    sink->done = [stop]() mutable { stop.request_stop(); };
    TRY(eng.StartTest());
  }
  eng.Run(stop.get_token());
  return {};
}

}  // namespace glintry::cli
