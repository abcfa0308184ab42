// Temporary folders, environment and log sinks that the diag tests put back when they end.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/log.h"
#include "support/env.h"
#include "support/exec_args.h"
#include "support/files.h"

namespace glintry::diag::testing {

using glintry::testing::ReadFile;
using glintry::testing::WriteFile;

// A temporary folder whose names are plain texts.
class TempDir {
 public:
  const std::string& path() const { return path_; }
  std::string operator/(std::string_view name) const { return path_ + "/" + std::string(name); }

 private:
  glintry::testing::TempFolder folder_{"glintry-diag"};
  std::string path_ = folder_.path().string();
};

using EnvVar = glintry::testing::ScopedEnv;

// A sink that keeps every line.
class Lines : public log::Sink {
 public:
  void Write(std::string_view line) override {
    std::lock_guard lock(mu_);
    lines_.emplace_back(line);
  }
  std::vector<std::string> All() {
    std::lock_guard lock(mu_);
    return lines_;
  }

 private:
  std::mutex mu_;
  std::vector<std::string> lines_;
};

// Puts the log back to standard error with the command-line stamp when the scope ends.
struct RestoreLog {
  ~RestoreLog() { log::SetSinks({log::StderrSink()}, log::Stamp::kDateTime); }
};

// Points file descriptor 2 elsewhere until the end of the scope.
class RedirectStderr {
 public:
  explicit RedirectStderr(int fd) : saved_(::dup(STDERR_FILENO)) {
    if (fd < 0) {
      ::close(STDERR_FILENO);
    } else {
      ::dup2(fd, STDERR_FILENO);
    }
  }
  ~RedirectStderr() {
    ::dup2(saved_, STDERR_FILENO);
    ::close(saved_);
  }

 private:
  int saved_;
};

inline bool Exists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

inline mode_t Mode(const std::string& path) {
  struct stat st {};
  ::stat(path.c_str(), &st);
  return st.st_mode & 07777;
}

// Runs the test helper with `args`, the environment changed by `env` (nullopt removes a
// variable) and its standard error in `stderrPath` (or `stderrFd` when >= 0); the wait status.
inline int RunHelper(const std::vector<std::string>& args, const glintry::testing::ExecArgs::Changes& env,
                     const std::string& stderrPath, int stderrFd = -1) {
  std::vector<std::string> argv{DIAG_HELPER};
  argv.insert(argv.end(), args.begin(), args.end());
  const glintry::testing::ExecArgs exec(std::move(argv), env);
  int errFd =
      stderrFd >= 0 ? stderrFd : ::open(stderrPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(errFd, STDERR_FILENO);
    exec.Exec();
    ::_exit(127);
  }
  if (stderrFd < 0) ::close(errFd);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return status;
}

}  // namespace glintry::diag::testing
