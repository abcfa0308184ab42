// A stop that chosen signals request (how engine mode and watch end on Ctrl-C), and a signal
// ignored for a while.
#pragma once

#include <signal.h>

#include <array>
#include <initializer_list>
#include <stop_token>
#include <thread>
#include <vector>

#include "base/posix.h"

namespace glintry::cli {

// While it lives, each of `signals` requests the stop instead of its old action; the old actions
// come back when it is destroyed. One at a time in a process.
class SignalStop {
 public:
  explicit SignalStop(std::initializer_list<int> signals);
  ~SignalStop();
  SignalStop(const SignalStop&) = delete;
  SignalStop& operator=(const SignalStop&) = delete;
  std::stop_source Source() const { return stop_; }

 private:
  std::stop_source stop_;
  std::array<posix::Fd, 2> fds_;
  std::vector<std::pair<int, struct sigaction>> old_;
  std::jthread watcher_;
};

// While it lives `signal` is ignored in the whole process; its old action comes back when it is
// destroyed.
class IgnoreSignal {
 public:
  explicit IgnoreSignal(int signal) : signal_(signal) {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ::sigaction(signal_, &ignore, &old_);
  }
  ~IgnoreSignal() { ::sigaction(signal_, &old_, nullptr); }
  IgnoreSignal(const IgnoreSignal&) = delete;
  IgnoreSignal& operator=(const IgnoreSignal&) = delete;

 private:
  int signal_;
  struct sigaction old_ {};
};

}  // namespace glintry::cli
