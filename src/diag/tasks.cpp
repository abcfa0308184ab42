// The registry of named tasks and the dump of every thread that `debug stacks` prints.
#include "diag/tasks.h"

#include <dirent.h>
#include <execinfo.h>
#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>

#include "base/format.h"
#include "diag/detail.h"

namespace glintry::diag {

namespace {

// Room for the fatal-signal handler: a few lines of text and a backtrace.
constexpr size_t kAltStackSize = 64 * 1024;
constexpr int kDumpFrames = 64;
// The kernel's limit on a thread name, without the terminating zero.
constexpr size_t kThreadNameMax = 15;

struct Entry {
  std::string name;
  std::chrono::steady_clock::time_point since;
};

struct Registry {
  std::mutex mu;
  std::map<pid_t, Entry> tasks;
};

Registry& registry() {
  static Registry* r = new Registry;  // never destroyed: tasks may end during exit
  return *r;
}

// The name as a plain array, so the signal handler reads it without touching the registry.
thread_local char taskName[64];

pid_t threadID() { return static_cast<pid_t>(::gettid()); }

std::string trimmed(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
  return s;
}

// "S (sleeping)" from /proc/self/task/<tid>/status, and the kernel function it waits in.
std::string threadState(const std::string& dir) {
  std::string state = "?";
  if (auto status = detail::readFile(dir + "/status")) {
    size_t at = status->find("State:");
    if (at != std::string::npos) {
      size_t end = status->find('\n', at);
      state = status->substr(at + 6, end == std::string::npos ? std::string::npos : end - at - 6);
      size_t first = state.find_first_not_of(" \t");
      state = first == std::string::npos ? "?" : state.substr(first);
    }
  }
  if (auto wchan = detail::readFile(dir + "/wchan"); wchan && !wchan->empty() && *wchan != "0") {
    state += " in " + trimmed(*wchan);
  }
  return state;
}

}  // namespace

const char* detail::currentTaskName() { return taskName[0] != '\0' ? taskName : nullptr; }

void* EnsureAltStack() {
  stack_t current{};
  if (sigaltstack(nullptr, &current) != 0 || !(current.ss_flags & SS_DISABLE)) return nullptr;
  void* mem = mmap(nullptr, kAltStackSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mem == MAP_FAILED) return nullptr;
  stack_t ss{};
  ss.ss_sp = mem;
  ss.ss_size = kAltStackSize;
  if (sigaltstack(&ss, nullptr) != 0) {
    munmap(mem, kAltStackSize);
    return nullptr;
  }
  return mem;
}

void ReleaseAltStack(void* stack) {
  if (stack == nullptr) return;
  stack_t current{};
  // Only a stack still in place as ours is taken down; another owner's is left alone.
  if (sigaltstack(nullptr, &current) != 0 || current.ss_sp != stack) return;
  stack_t off{};
  off.ss_flags = SS_DISABLE;
  if (sigaltstack(&off, nullptr) == 0) munmap(stack, kAltStackSize);
}

Task::Task(std::string name) {
  size_t n = std::min(name.size(), sizeof taskName - 1);
  name.copy(taskName, n);
  taskName[n] = '\0';
  std::string shortName = name.substr(0, kThreadNameMax);
  pthread_setname_np(pthread_self(), shortName.c_str());
  altStack_ = EnsureAltStack();
  Registry& r = registry();
  std::lock_guard lock(r.mu);
  r.tasks[threadID()] = Entry{std::move(name), std::chrono::steady_clock::now()};
}

Task::~Task() {
  {
    Registry& r = registry();
    std::lock_guard lock(r.mu);
    r.tasks.erase(threadID());
  }
  taskName[0] = '\0';
  ReleaseAltStack(altStack_);
}

std::string Stacks() {
  std::map<pid_t, Entry> tasks;
  {
    Registry& r = registry();
    std::lock_guard lock(r.mu);
    tasks = r.tasks;
  }
  const auto now = std::chrono::steady_clock::now();
  const pid_t self = threadID();
  std::string out;
  if (DIR* d = ::opendir("/proc/self/task"); d != nullptr) {
    std::map<pid_t, std::string> lines;
    while (dirent* e = ::readdir(d)) {
      char* end = nullptr;
      long tid = std::strtol(e->d_name, &end, 10);
      if (end == e->d_name || *end != '\0') continue;
      const std::string dir = std::string("/proc/self/task/") + e->d_name;
      std::string name;
      if (auto it = tasks.find(static_cast<pid_t>(tid)); it != tasks.end()) {
        auto age = std::chrono::duration_cast<std::chrono::seconds>(now - it->second.since);
        name = Sprintf("task %q, running for %v", it->second.name, age);
      } else {
        auto comm = detail::readFile(dir + "/comm");
        name = Sprintf("thread %q", comm ? trimmed(*comm) : "?");
      }
      std::string state = tid == self ? "running (this dump)" : threadState(dir);
      lines[static_cast<pid_t>(tid)] = Sprintf("%d %s: %s\n", tid, name, state);
    }
    ::closedir(d);
    for (const auto& [tid, line] : lines) out += line;
  }
  void* frames[kDumpFrames];
  int n = backtrace(frames, kDumpFrames);
  out += Sprintf("\nthread %d:\n", self);
  std::unique_ptr<char*, decltype(&std::free)> symbols(backtrace_symbols(frames, n), &std::free);
  for (int i = 0; i < n; ++i) {
    out += "  ";
    out += symbols ? symbols.get()[i] : "?";
    out += '\n';
  }
  return out;
}

}  // namespace glintry::diag
