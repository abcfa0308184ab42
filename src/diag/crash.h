// Crash bookkeeping: `running` marks a run in progress, `crash.out` receives a fatal error's
// report as the process dies, and the next start turns them into `crash.json`, kept until the
// user dismisses it.
//
// Use (the service):
//   start-up:  runs_ = diag::BeginRun(version, logStart);   // logStart from diag::StartLog();
//                                                           // null when there is no bookkeeping
//   LastCrash: runs_ ? runs_->Seen() : std::nullopt         // JSON null when none
//   ForgetCrash: runs_ ? runs_->Forget() : Status{}
//   report:    runs_->Crash(), runs_->Unclean()
//   shut-down, last step: if (runs_) runs_->End();
//
// Locks: Runs::mu_ is a leaf.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "base/error.h"
#include "base/json.h"
#include "base/posix.h"
#include "diag/log.h"

namespace glintry::diag {

// The stored report is cut to this many bytes.
inline constexpr size_t kReportMax = 262144;
// Lines of the crashed run's log kept with the crash.
inline constexpr size_t kCrashLogLines = 200;

// An earlier run's crash, as crash.json holds it.
struct Crash {
  std::string At;
  std::string Version;
  std::string Error;
  std::string Report;
  std::optional<std::vector<std::string>> Log;  // null when the log held nothing
};
constexpr auto JsonFields(std::type_identity<Crash>) {
  return std::tuple{json::F("at", &Crash::At), json::F("version", &Crash::Version),
                    json::F("error", &Crash::Error), json::F("report", &Crash::Report),
                    json::F("log", &Crash::Log)};
}

// What the window is shown of a crash.
struct CrashSeen {
  std::string At;
  std::string Version;
  std::string Error;
};
constexpr auto JsonFields(std::type_identity<CrashSeen>) {
  return std::tuple{json::F("at", &CrashSeen::At), json::F("version", &CrashSeen::Version),
                    json::F("error", &CrashSeen::Error)};
}

// This run's bookkeeping.
class Runs {
 public:
  // Reads what the previous run left in `dir`, writes this run's markers and sends fatal-error
  // reports to `dir`/crash.out. `logStart` is the log file's size before this run wrote to it.
  static Result<std::unique_ptr<Runs>> Begin(const std::string& dir, std::string_view version,
                                             const std::string& logPath, int64_t logStart);
  ~Runs();
  Runs(const Runs&) = delete;
  Runs& operator=(const Runs&) = delete;

  // The remembered crash, or none.
  std::optional<diag::Crash> Crash() const;
  std::optional<CrashSeen> Seen() const;
  // Forgets the crash and removes crash.json (a missing file is no error).
  Status Forget();
  // When the previous run ended without quitting or a crash: the time it started (RFC 3339).
  const std::string& Unclean() const { return unclean_; }
  // The clean end: withdraws the crash output and removes crash.out and running. Once.
  void End();

 private:
  explicit Runs(std::string dir) : dir_(std::move(dir)) {}

  const std::string dir_;
  posix::Fd out_;
  std::string unclean_;
  mutable std::mutex mu_;
  std::optional<diag::Crash> crash_;
};

// The service's start of the bookkeeping: Begin in the log file's folder, logging a failure
// ("noting this run for crash reports: ...") or a remembered crash ("the last run crashed: ...").
// Null when there is no log path or Begin failed.
std::unique_ptr<Runs> BeginRun(std::string_view version, const LogStart& log);

}  // namespace glintry::diag
