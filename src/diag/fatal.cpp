// Fatal-error reports. The signal handler only uses write(2), backtrace (loaded beforehand) and
// backtrace_symbols_fd, which allocate nothing, so it works with a broken heap.
#include "diag/fatal.h"

#include <cxxabi.h>
#include <execinfo.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <string>

#include "diag/tasks.h"

namespace glintry::diag {

namespace {

constexpr int kFrames = 100;

struct FatalSignal {
  int number;
  const char* name;
  const char* what;
  bool hasAddress;  // si_addr names the faulting address
};

constexpr FatalSignal kFatalSignals[] = {
    {SIGSEGV, "SIGSEGV", "segmentation violation", true},
    {SIGBUS, "SIGBUS", "bus error", true},
    {SIGFPE, "SIGFPE", "floating-point exception", true},
    {SIGILL, "SIGILL", "illegal instruction", true},
    {SIGABRT, "SIGABRT", "abort", false},
    {SIGTRAP, "SIGTRAP", "trace trap", false},
};

std::atomic<int> crashFd{-1};
// Set by the first thread that reports; a second fatal error waits for the first to end the process.
std::atomic<bool> dying{false};

void writeFd(int fd, const char* p, size_t n) {
  while (n > 0) {
    ssize_t w = ::write(fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return;
    p += w;
    n -= static_cast<size_t>(w);
  }
}

// A line built in a fixed buffer: no allocation in a signal handler.
class Text {
 public:
  Text& Add(const char* s) {
    while (*s != '\0' && n_ < sizeof buf_) buf_[n_++] = *s++;
    return *this;
  }
  Text& Dec(intmax_t v) {
    if (v < 0) {
      Add("-");
      return Digits(static_cast<uintmax_t>(-(v + 1)) + 1, 10);
    }
    return Digits(static_cast<uintmax_t>(v), 10);
  }
  Text& Hex(uintptr_t v) {
    Add("0x");
    return Digits(v, 16);
  }
  void Emit() const {
    writeFd(STDERR_FILENO, buf_, n_);
    if (int fd = crashFd.load(); fd >= 0) writeFd(fd, buf_, n_);
  }

 private:
  Text& Digits(uintmax_t v, unsigned base) {
    char tmp[32];
    size_t k = 0;
    do {
      tmp[k++] = "0123456789abcdef"[v % base];
      v /= base;
    } while (v > 0);
    while (k > 0 && n_ < sizeof buf_) buf_[n_++] = tmp[--k];
    return *this;
  }
  char buf_[512];
  size_t n_ = 0;
};

void emitBacktrace() {
  void* frames[kFrames];
  int n = backtrace(frames, kFrames);
  Text t;
  t.Add("\nbacktrace of thread ").Dec(::gettid());
  if (const char* task = detail::currentTaskName()) t.Add(" (task \"").Add(task).Add("\")");
  t.Add(":\n").Emit();
  backtrace_symbols_fd(frames, n, STDERR_FILENO);
  if (int fd = crashFd.load(); fd >= 0) backtrace_symbols_fd(frames, n, fd);
}

void waitForTheOtherReport() {
  for (;;) ::pause();
}

void restoreDefault(int sig) {
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  sigaction(sig, &dfl, nullptr);
}

void onFatalSignal(int sig, siginfo_t* info, void*) {
  if (dying.exchange(true)) waitForTheOtherReport();
  const FatalSignal* s = nullptr;
  for (const auto& f : kFatalSignals) {
    if (f.number == sig) s = &f;
  }
  Text t;
  t.Add("fatal error: ").Add(s ? s->name : "signal").Add(": ").Add(s ? s->what : "fatal signal").Add("\n");
  t.Add("[signal ").Dec(sig).Add(" code=").Dec(info ? info->si_code : 0);
  if (s && s->hasAddress && info) t.Add(" addr=").Hex(reinterpret_cast<uintptr_t>(info->si_addr));
  t.Add(" pid=").Dec(::getpid()).Add(" tid=").Dec(::gettid()).Add("]\n");
  t.Emit();
  emitBacktrace();
  // Blocked while this handler runs: the default action ends the process as it returns.
  restoreDefault(sig);
  ::raise(sig);
}

std::string demangled(const char* name) {
  int status = 0;
  std::unique_ptr<char, decltype(&std::free)> out(abi::__cxa_demangle(name, nullptr, nullptr, &status),
                                                  &std::free);
  return status == 0 && out ? std::string(out.get()) : std::string(name);
}

void onTerminate() {
  if (dying.exchange(true)) waitForTheOtherReport();
  std::string what = "terminate called without an active exception";
  std::string type;
  if (std::exception_ptr e = std::current_exception()) {
    if (const std::type_info* t = abi::__cxa_current_exception_type()) type = demangled(t->name());
    try {
      std::rethrow_exception(e);
    } catch (const std::exception& ex) {
      what = ex.what();
    } catch (...) {
      what = "uncaught exception";
    }
  }
  std::string text = "panic: " + what + "\n";
  if (!type.empty()) text += "[exception " + type + "]\n";
  writeFd(STDERR_FILENO, text.data(), text.size());
  if (int fd = crashFd.load(); fd >= 0) writeFd(fd, text.data(), text.size());
  emitBacktrace();
  // The report is written; abort must not add a second one.
  restoreDefault(SIGABRT);
  std::abort();
}

}  // namespace

void InstallCrashHandlers() {
  static std::once_flag once;
  std::call_once(once, [] {
    // The first backtrace loads the unwinder, which must not happen inside a signal handler.
    void* warm[1];
    (void)backtrace(warm, 1);
    (void)EnsureAltStack();  // the main thread keeps its stack for the whole run
    struct sigaction sa {};
    sa.sa_sigaction = onFatalSignal;
    sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&sa.sa_mask);
    for (const auto& f : kFatalSignals) sigaction(f.number, &sa, nullptr);
    std::set_terminate(onTerminate);
  });
}

void SetCrashOutput(int fd) { crashFd.store(fd); }

}  // namespace glintry::diag
