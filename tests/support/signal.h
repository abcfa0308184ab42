// A signal's action replaced for the life of a value, and put back after.
#pragma once

#include <signal.h>

namespace glintry::testing {

class ScopedSignal {
 public:
  // `handler` may be SIG_IGN. Without SA_RESTART: a system call the signal interrupts fails with
  // EINTR or, having done part of its work, reports that part.
  ScopedSignal(int signal, void (*handler)(int)) : signal_(signal) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    ::sigaction(signal_, &action, &old_);
  }
  ~ScopedSignal() { ::sigaction(signal_, &old_, nullptr); }
  ScopedSignal(const ScopedSignal&) = delete;
  ScopedSignal& operator=(const ScopedSignal&) = delete;

 private:
  int signal_;
  struct sigaction old_ {};
};

}  // namespace glintry::testing
