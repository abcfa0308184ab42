// A stop that chosen signals request: how engine mode and watch end on Ctrl-C.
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

}  // namespace glintry::cli
