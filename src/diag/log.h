// The application's log: standard error, an in-memory tail of the newest lines and a size-capped
// log file in the user's cache folder, each a sink of glintry::log, plus the `debug` command.
//
// Use (the program's entry, once, before anything else logs):
//   diag::LogStart log = diag::StartLog();   // later handed to diag::BeginRun (crash.h)
// Everything then logs through log::Printf / diag::Debugf as before; the diagnostics report reads
// diag::Logs().Tail(200). The command-line program calls none of this and keeps the stderr default.
//
// Locks: Log::mu_ and File::mu_ are leaves; nothing is called while either is held.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "base/error.h"
#include "base/json.h"
#include "base/log.h"
#include "base/posix.h"

namespace glintry::diag {

// Lines the application's in-memory tail keeps.
inline constexpr size_t kTailLines = 500;
// Size in bytes that a write may not carry the log file past before it is moved aside.
inline constexpr int64_t kLogLimit = 2 * 1024 * 1024;

// Keeps the newest whole lines written to it; text after the last newline waits for the rest.
class Log : public log::Sink {
 public:
  explicit Log(size_t max) : max_(max) {}
  void Write(std::string_view bytes) override;
  // The newest n lines, oldest first.
  std::vector<std::string> Tail(size_t n) const;

 private:
  mutable std::mutex mu_;
  const size_t max_;
  std::deque<std::string> lines_;
  std::string partial_;
};

// An append-only file that moves itself to "<path>.1" before a write would carry it past `limit`.
class File : public log::Sink {
 public:
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  // Appends `bytes`, moving the file aside first when needed; the count written.
  Result<size_t> Append(std::string_view bytes);
  // As a sink it drops errors: a log line is never retried.
  void Write(std::string_view bytes) override { (void)Append(bytes); }

 private:
  friend Result<std::shared_ptr<File>> OpenFile(const std::string& path, int64_t limit);
  File(std::string path, int64_t limit) : path_(std::move(path)), limit_(limit) {}
  Status open();

  std::mutex mu_;
  const std::string path_;
  const int64_t limit_;
  posix::Fd fd_;
  int64_t size_ = 0;
};

// Makes the file's folder (0700) and opens the file for appending (0600).
Result<std::shared_ptr<File>> OpenFile(const std::string& path, int64_t limit);

// "glintry-pro/glintry-pro.log" in $XDG_CACHE_HOME (when absolute) or ~/.cache.
Result<std::string> LogPath();

// A sink that writes to standard error and survives it being closed or a broken pipe.
std::shared_ptr<log::Sink> StderrPlace();

// What StartLog found: the log file's path (empty when unknown) and its size before this run
// wrote to it (0 when missing or unreadable), which the crash bookkeeping reads up to.
struct LogStart {
  std::string path;
  int64_t size = 0;
};

// Lines begin with the time of day and go to standard error, the tail and, when it opens, the
// log file; any of the three failing never keeps a line from the others.
LogStart StartLog();

// The process-wide in-memory tail (kTailLines).
Log& Logs();

// The answer of the `debug` command.
struct DebugAnswer {
  bool Debug = false;
  std::string LogPath;
  std::string Stacks;
};
constexpr auto JsonFields(std::type_identity<DebugAnswer>) {
  return std::tuple{json::F("debug", &DebugAnswer::Debug), json::F("log", &DebugAnswer::LogPath),
                    json::F("stacks", &DebugAnswer::Stacks, json::kOmitEmpty)};
}

// The `debug` command: "on" and "off" switch debug logging, "stacks" adds the task stacks, ""
// only reports; anything else fails with "debug: want on, off or stacks".
Result<DebugAnswer> DebugCommand(std::string_view word);

}  // namespace glintry::diag
