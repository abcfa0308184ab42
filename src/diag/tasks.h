// Named background tasks: what `debug stacks` lists, and the alternate signal stack each task's
// thread needs for a fatal-signal report.
//
// Use: the first line of a background thread's body,
//   diag::Task task("keyboard watchdog");
// names that thread until `task` goes out of scope.
//
// Locks: the registry's lock is a leaf.
#pragma once

#include <string>

namespace glintry::diag {

class Task {
 public:
  explicit Task(std::string name);
  ~Task();
  Task(const Task&) = delete;
  Task& operator=(const Task&) = delete;

 private:
  void* altStack_ = nullptr;  // the signal stack this task set up, released when it ends
};

// Every thread of the process with its task name, state and kernel wait, and the calling
// thread's own call stack. Other threads' stacks are not taken: that would interrupt their
// system calls.
std::string Stacks();

// Gives the calling thread an alternate signal stack when it has none; the stack it made, or
// nullptr. ReleaseAltStack puts it back.
void* EnsureAltStack();
void ReleaseAltStack(void* stack);

namespace detail {
// The calling thread's task name, or nullptr; safe to read in a signal handler.
const char* currentTaskName();
}  // namespace detail

}  // namespace glintry::diag
