// A program's arguments and environment, made before a fork. Between fork and exec a child of a
// process with threads may only make calls that take no lock: another thread may have held the
// allocator's lock at the moment of the fork, and the child would wait for it forever. So the
// child gets everything ready-made and only opens, duplicates and executes.
#pragma once

#include <unistd.h>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace glintry::testing {

class ExecArgs {
 public:
  // Variables to set, or to remove (nullopt), in the environment this process has.
  using Changes = std::map<std::string, std::optional<std::string>, std::less<>>;

  // `args[0]` is the program's path.
  ExecArgs(std::vector<std::string> args, const Changes& env = {}) : args_(std::move(args)) {
    for (char** e = environ; *e != nullptr; ++e) {
      std::string_view entry(*e);
      if (!env.contains(entry.substr(0, entry.find('=')))) env_.emplace_back(entry);
    }
    for (const auto& [name, value] : env) {
      if (value) env_.push_back(name + "=" + *value);
    }
    for (auto& a : args_) argv_.push_back(a.data());
    argv_.push_back(nullptr);
    for (auto& e : env_) envp_.push_back(e.data());
    envp_.push_back(nullptr);
  }
  ExecArgs(const ExecArgs&) = delete;
  ExecArgs& operator=(const ExecArgs&) = delete;

  const char* path() const { return args_[0].c_str(); }
  char* const* argv() const { return argv_.data(); }
  char* const* envp() const { return envp_.data(); }

  // Replaces the calling process; returns only when the program could not be started.
  void Exec() const { ::execve(path(), argv(), envp()); }

 private:
  std::vector<std::string> args_;
  std::vector<std::string> env_;
  std::vector<char*> argv_;
  std::vector<char*> envp_;
};

}  // namespace glintry::testing
