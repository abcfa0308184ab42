// A small program for the diag tests: starts the log and the crash bookkeeping as the application
// does, then dies of the fault named by its argument, or does one log chore and ends.
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>

#include "base/log.h"
#include "diag/crash.h"
#include "diag/log.h"
#include "diag/tasks.h"

namespace {

using namespace glintry;

// Faults on purpose: no sanitizer may stand between them and the processor. The spelling with a
// list of sanitizers is the one g++ and clang both read.
#define FAULT __attribute__((noinline, no_sanitize("address", "thread", "undefined")))

FAULT void segv() {
  volatile int* volatile nowhere = nullptr;
  *nowhere = 1;
}

FAULT void touch(const char* p) {
  volatile char c = *p;
  (void)c;
}

// A read of a mapped page beyond the end of its (empty) file.
void bus(const char* dir) {
  std::string path = std::string(dir) + "/empty-map";
  FILE* f = std::fopen(path.c_str(), "w+");
  if (f == nullptr) return;
  void* p = mmap(nullptr, 4096, PROT_READ, MAP_SHARED, fileno(f), 0);
  if (p == MAP_FAILED) return;
  touch(static_cast<const char*>(p));
}

FAULT int divide(int a, int b) { return a / b; }

void fpe() {
  volatile int seven = 7;
  volatile int zero = 0;
  std::printf("%d\n", divide(seven, zero));
}

void trap() {
#if defined(__x86_64__) || defined(__i386__)
  asm volatile("int3");
#else
  ::raise(SIGTRAP);
#endif
}

__attribute__((noinline)) int deeper(int depth) {
  volatile char pad[4096];
  pad[0] = static_cast<char>(depth);
  if (depth == INT_MAX) return pad[0];
  return deeper(depth + 1) + pad[0];
}

void overflow() {
  std::thread t([] {
    diag::Task task("deep recursion");
    std::printf("%d\n", deeper(0));
  });
  t.join();
}

int crash(std::string_view kind, const char* dir) {
  diag::LogStart start = diag::StartLog();
  log::Printf("about to %s", kind);
  auto runs = diag::BeginRun("1.2.3", start);
  if (!runs) return 3;
  if (kind == "segv") segv();
  if (kind == "bus") bus(dir);
  if (kind == "fpe") fpe();
  if (kind == "ill") __builtin_trap();
  if (kind == "abrt") std::abort();
  if (kind == "trap") trap();
  if (kind == "overflow") overflow();
  if (kind == "panic") throw std::runtime_error("the keyboard caught fire");
  if (kind == "quit") {
    runs->End();
    return 0;
  }
  if (kind == "killed") ::_exit(0);  // ends without the clean end, as a killed run does
  return 4;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  std::string_view kind = argv[1];
  if (kind == "debug-switch") {
    std::printf("%s", log::DebugOn() ? "on" : "off");
    return 0;
  }
  if (kind == "log") {  // one line through the application's log, whatever standard error is
    diag::StartLog();
    log::Printf("%s", argc > 2 ? argv[2] : "");
    return 0;
  }
  return crash(kind, argc > 2 ? argv[2] : "/tmp");
}
