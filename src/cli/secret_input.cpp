// Echo off for a secret, restored on every way out including the signals that end the process.
#include "cli/secret_input.h"

#include <signal.h>
#include <unistd.h>

#include <array>
#include <cerrno>

namespace glintry::cli {
namespace {

constexpr std::array kEndingSignals{SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// What the handler needs, set before the handlers are installed and read only by them meanwhile.
int savedFd = -1;
struct termios savedTerm {};
std::array<struct sigaction, kEndingSignals.size()> oldActions{};

// Puts the terminal back, then lets the signal act as it did before: async-signal-safe calls only.
extern "C" void restoreAndRaise(int sig) {
  ::tcsetattr(savedFd, TCSANOW, &savedTerm);
  for (size_t i = 0; i < kEndingSignals.size(); ++i) {
    if (kEndingSignals[i] == sig) ::sigaction(sig, &oldActions[i], nullptr);
  }
  ::raise(sig);
}

}  // namespace

EchoOff::EchoOff(int fd) {
  struct termios term {};
  if (::isatty(fd) == 0 || ::tcgetattr(fd, &term) != 0) return;
  savedFd = fd;
  savedTerm = term;
  struct sigaction sa {};
  sa.sa_handler = restoreAndRaise;
  sigemptyset(&sa.sa_mask);
  for (size_t i = 0; i < kEndingSignals.size(); ++i) ::sigaction(kEndingSignals[i], &sa, &oldActions[i]);
  term.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHOE | ECHOK | ECHONL);
  active_ = ::tcsetattr(fd, TCSAFLUSH, &term) == 0;
  if (!active_) {
    for (size_t i = 0; i < kEndingSignals.size(); ++i)
      ::sigaction(kEndingSignals[i], &oldActions[i], nullptr);
  }
}

EchoOff::~EchoOff() {
  if (!active_) return;
  // The terminal first: a signal arriving between the two steps finds it already right.
  ::tcsetattr(savedFd, TCSANOW, &savedTerm);
  for (size_t i = 0; i < kEndingSignals.size(); ++i) ::sigaction(kEndingSignals[i], &oldActions[i], nullptr);
}

std::optional<std::string> ReadLine(int fd) {
  std::string line;
  bool any = false;
  for (;;) {
    char c = 0;
    ssize_t n = ::read(fd, &c, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    any = true;
    if (c == '\n') break;
    line += c;
  }
  if (!any) return std::nullopt;
  return line;
}

}  // namespace glintry::cli
