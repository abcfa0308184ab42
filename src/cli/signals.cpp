// Signals turned into a stop request through a pipe, so the handler stays async-signal-safe.
#include "cli/signals.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <chrono>

namespace glintry::cli {
namespace {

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

}  // namespace

SignalStop::SignalStop(std::initializer_list<int> signals) {
  auto fds = posix::Pipe(O_CLOEXEC | O_NONBLOCK);
  if (!fds) return;
  fds_ = std::move(*fds);
  signalPipe.store(fds_[1].get());
  struct sigaction sa {};
  sa.sa_handler = onSignal;
  sigemptyset(&sa.sa_mask);
  for (int sig : signals) {
    struct sigaction old {};
    sigaction(sig, &sa, &old);
    old_.emplace_back(sig, old);
  }
  // Blocks until a signal's byte arrives or the destructor writes its own; no waking meanwhile.
  watcher_ = std::jthread([this, stop = stop_](std::stop_token quit) mutable {
    pollfd p{fds_[0].get(), POLLIN, 0};
    auto ready = posix::Poll({&p, 1}, kEndless);
    if (ready && *ready > 0 && !quit.stop_requested()) stop.request_stop();
  });
}

SignalStop::~SignalStop() {
  if (!fds_[0]) return;
  watcher_.request_stop();
  char b = 0;
  [[maybe_unused]] ssize_t n = ::write(fds_[1].get(), &b, 1);
  watcher_.join();
  for (const auto& [sig, old] : old_) sigaction(sig, &old, nullptr);
  signalPipe.store(-1);
}

}  // namespace glintry::cli
